// The credential store on the desktop's Secret Service through libsecret. Entries carry the attributes "service"
// and "username"; lookups match on these two alone, so an entry made by another tool with the same pair is found
// too (and two of them make the entry ambiguous rather than silently picking one). Every call runs under a
// cancellable that a timer trips at the call's deadline, so a store that does not answer never holds up the caller.
#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/utf8.h"
#include "settings/secret_store.h"

namespace voxantra {
namespace {

constexpr const char* kServiceAttribute = "service";
constexpr const char* kUserAttribute = "username";

const SecretSchema* schema() {
  static const SecretSchema s = {"org.freedesktop.Secret.Generic",
                                 SECRET_SCHEMA_DONT_MATCH_NAME,
                                 {{kServiceAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {kUserAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr};
  return &s;
}

struct GObjectUnref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
struct GErrorFree {
  void operator()(GError* e) const {
    if (e) g_error_free(e);
  }
};
struct SecretValueUnref {
  void operator()(SecretValue* v) const {
    if (v) secret_value_unref(v);
  }
};
struct ListFree {
  void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;
using ValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;
using ItemList = std::unique_ptr<GList, ListFree>;

// Trips a cancellable when the deadline passes, unless the call ended first.
class CancelAt {
 public:
  explicit CancelAt(SecretDeadline deadline) : cancellable_(g_cancellable_new()) {
    thread_ = std::thread([this, deadline] {
      std::unique_lock lock(mutex_);
      if (!changed_.wait_until(lock, deadline, [this] { return done_; })) {
        g_cancellable_cancel(cancellable_.get());
      }
    });
  }
  ~CancelAt() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  CancelAt(const CancelAt&) = delete;
  CancelAt& operator=(const CancelAt&) = delete;

  GCancellable* get() const { return cancellable_.get(); }

 private:
  std::unique_ptr<GCancellable, GObjectUnref> cancellable_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  std::thread thread_;
};

SecretStoreError failure(GError* raw) {
  GErrorPtr error(raw);
  if (!error) return SecretStoreError::platform("unknown failure");
  if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return SecretStoreError::timed_out();
  std::string message = error->message ? error->message : "unknown failure";
  // Not reachable or not usable: no bus, no service on it, or a locked collection.
  if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR ||
      g_error_matches(error.get(), SECRET_ERROR, SECRET_ERROR_IS_LOCKED)) {
    return SecretStoreError::no_access(std::move(message));
  }
  return SecretStoreError::platform(std::move(message));
}

std::string describe_items(GList* items) {
  std::string out = "[";
  for (GList* i = items; i; i = i->next) {
    if (i != items) out += ", ";
    auto* object = G_OBJECT(i->data);
    if (G_IS_DBUS_PROXY(object)) {
      out += g_dbus_proxy_get_object_path(G_DBUS_PROXY(object));
    } else {
      gchar* label = secret_retrievable_get_label(SECRET_RETRIEVABLE(object));
      out += label ? label : "(unnamed)";
      g_free(label);
    }
  }
  out += "]";
  return out;
}

class LibsecretEntry final : public SecretEntry {
 public:
  LibsecretEntry(std::string service, std::string user, SecretDeadline deadline)
      : service_(std::move(service)), user_(std::move(user)), deadline_(deadline) {}

  SecretResult<std::string> get_password() override {
    CancelAt cancel(deadline_);
    auto found = search(cancel, SECRET_SEARCH_LOAD_SECRETS);
    if (!found) return make_err(std::move(found).error());
    auto* item = SECRET_RETRIEVABLE(found.value().get()->data);
    GError* raw = nullptr;
    ValuePtr value(secret_retrievable_retrieve_secret_sync(item, cancel.get(), &raw));
    if (!value) return make_err(failure(raw));
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    std::string text(bytes ? bytes : "", bytes ? length : 0);
    if (!utf8::is_valid(text)) return make_err(SecretStoreError::bad_encoding());
    return text;
  }

  SecretResult<Unit> set_password(std::string_view password) override {
    CancelAt cancel(deadline_);
    ValuePtr value(secret_value_new(password.data(), static_cast<gssize>(password.size()), "text/plain"));
    auto found = search(cancel, SECRET_SEARCH_NONE);
    GError* raw = nullptr;
    if (found) {
      // Exactly one entry: replace its value in place.
      auto* item = SECRET_ITEM(found.value().get()->data);
      if (!secret_item_set_secret_sync(item, value.get(), cancel.get(), &raw)) return make_err(failure(raw));
      return ok_unit();
    }
    if (found.error().kind != SecretStoreError::Kind::NoEntry) return make_err(std::move(found).error());
    std::string label = service_ + ": " + user_;
    if (!secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(),
                                           cancel.get(), &raw, kServiceAttribute, service_.c_str(), kUserAttribute,
                                           user_.c_str(), nullptr)) {
      return make_err(failure(raw));
    }
    return ok_unit();
  }

  SecretResult<Unit> delete_credential() override {
    CancelAt cancel(deadline_);
    auto found = search(cancel, SECRET_SEARCH_NONE);
    if (!found) return make_err(std::move(found).error());
    GError* raw = nullptr;
    if (!secret_item_delete_sync(SECRET_ITEM(found.value().get()->data), cancel.get(), &raw)) {
      return make_err(failure(raw));
    }
    return ok_unit();
  }

 private:
  // The one item with this service and user; NoEntry or Ambiguous otherwise.
  SecretResult<ItemList> search(const CancelAt& cancel, SecretSearchFlags extra) {
    GError* raw = nullptr;
    auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | extra);
    ItemList items(secret_password_search_sync(schema(), flags, cancel.get(), &raw, kServiceAttribute, service_.c_str(),
                                               kUserAttribute, user_.c_str(), nullptr));
    if (raw) return make_err(failure(raw));
    guint count = g_list_length(items.get());
    if (count == 0) return make_err(SecretStoreError::no_entry());
    if (count > 1) return make_err(SecretStoreError::ambiguous(count, describe_items(items.get())));
    return items;
  }

  std::string service_;
  std::string user_;
  SecretDeadline deadline_;
};

class LibsecretStore final : public SecretStore {
 public:
  SecretResult<std::unique_ptr<SecretEntry>> open(std::string_view service, std::string_view user,
                                                  SecretDeadline deadline) override {
    // Attributes travel as C strings: a NUL would cut the name short and reach another entry.
    if (service.find('\0') != std::string_view::npos) {
      return make_err(SecretStoreError::invalid(kServiceAttribute, "it contains a NUL character"));
    }
    if (user.find('\0') != std::string_view::npos) {
      return make_err(SecretStoreError::invalid(kUserAttribute, "it contains a NUL character"));
    }
    return std::unique_ptr<SecretEntry>(
        std::make_unique<LibsecretEntry>(std::string(service), std::string(user), deadline));
  }
};

}  // namespace

std::shared_ptr<SecretStore> make_libsecret_store() { return std::make_shared<LibsecretStore>(); }

}  // namespace voxantra
