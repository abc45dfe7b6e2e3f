// The credential store on the desktop's Secret Service through libsecret. Entries carry the attributes "service"
// and "username"; lookups match on these two alone, so an entry made by another tool with the same pair is found
// too (and two of them make the entry ambiguous rather than silently picking one). Every call runs under a
// cancellable that a timer trips at the call's deadline, so a store that does not answer never holds up the caller.
// The service's own prompts (unlocking a keyring, making one) go through a service object of our own kind, which
// tells the call's limit when a prompt opens and closes: the deadline then waits for the person.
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
struct HashTableUnref {
  void operator()(GHashTable* t) const {
    if (t) g_hash_table_unref(t);
  }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;
using ValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;
using ItemList = std::unique_ptr<GList, ListFree>;

// Trips a cancellable when the call's deadline passes, unless the operation ended first. The deadline moves while a
// prompt of the service is open, so it is read again now and then.
class CancelAt {
 public:
  explicit CancelAt(std::shared_ptr<SecretCallLimit> limit) : cancellable_(g_cancellable_new()) {
    thread_ = std::thread([this, limit = std::move(limit)] {
      constexpr auto kRecheck = std::chrono::milliseconds(50);
      std::unique_lock lock(mutex_);
      while (!done_) {
        const auto now = std::chrono::steady_clock::now();
        const auto due = limit->deadline();
        if (now >= due) {
          g_cancellable_cancel(cancellable_.get());
          return;
        }
        changed_.wait_until(lock, due - now > kRecheck ? now + kRecheck : due);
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

SecretStoreError failure(GError* raw, const SecretCallLimit& limit) {
  GErrorPtr error(raw);
  if (!error) return SecretStoreError::platform("unknown failure");
  if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return limit.timed_out();
  std::string message = error->message ? error->message : "unknown failure";
  // Not reachable or not usable: no bus, no service on it, or a locked collection.
  if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR ||
      g_error_matches(error.get(), SECRET_ERROR, SECRET_ERROR_IS_LOCKED)) {
    return SecretStoreError::no_access(std::move(message));
  }
  return SecretStoreError::platform(std::move(message));
}

// The call a service object works for, kept on the object itself.
constexpr const char* kCallLimitKey = "voxantra-call-limit";

SecretCallLimit* call_limit_of(SecretService* service) {
  auto* held = static_cast<std::shared_ptr<SecretCallLimit>*>(g_object_get_data(G_OBJECT(service), kCallLimitKey));
  return held ? held->get() : nullptr;
}

}  // namespace
}  // namespace voxantra

// A Secret Service object that reports its prompts to the call's limit; libsecret runs every prompt of the service
// (and of the items found through it) through these two class functions.
struct VoxSecretService {
  SecretService parent;
};
struct VoxSecretServiceClass {
  SecretServiceClass parent_class;
};

// NOLINTBEGIN: GLib's type boilerplate.
G_DEFINE_TYPE(VoxSecretService, vox_secret_service, SECRET_TYPE_SERVICE)
// NOLINTEND

namespace {

struct PromptWait {
  voxantra::SecretCallLimit* limit;
  GAsyncReadyCallback callback;
  gpointer user_data;
};

void prompt_done(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PromptWait> wait(static_cast<PromptWait*>(data));
  if (wait->limit) wait->limit->prompt_closed();
  wait->callback(source, result, wait->user_data);
}

void prompt_async(SecretService* self, SecretPrompt* prompt, const GVariantType* return_type, GCancellable* cancellable,
                  GAsyncReadyCallback callback, gpointer user_data) {
  voxantra::SecretCallLimit* limit = voxantra::call_limit_of(self);
  if (limit) limit->prompt_opened();
  SECRET_SERVICE_CLASS(vox_secret_service_parent_class)
      ->prompt_async(self, prompt, return_type, cancellable, prompt_done, new PromptWait{limit, callback, user_data});
}

GVariant* prompt_sync(SecretService* self, SecretPrompt* prompt, GCancellable* cancellable,
                      const GVariantType* return_type, GError** error) {
  voxantra::SecretCallLimit* limit = voxantra::call_limit_of(self);
  if (limit) limit->prompt_opened();
  GVariant* result =
      SECRET_SERVICE_CLASS(vox_secret_service_parent_class)->prompt_sync(self, prompt, cancellable, return_type, error);
  if (limit) limit->prompt_closed();
  return result;
}

}  // namespace

static void vox_secret_service_init(VoxSecretService*) {}

static void vox_secret_service_class_init(VoxSecretServiceClass* klass) {
  SecretServiceClass* service = SECRET_SERVICE_CLASS(klass);
  service->prompt_async = prompt_async;
  service->prompt_sync = prompt_sync;
}

namespace voxantra {
namespace {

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

using ServicePtr = std::unique_ptr<SecretService, GObjectUnref>;

class LibsecretEntry final : public SecretEntry {
 public:
  LibsecretEntry(std::string service, std::string user, std::shared_ptr<SecretCallLimit> limit)
      : service_name_(std::move(service)), user_(std::move(user)), limit_(std::move(limit)) {}

  SecretResult<std::string> get_password() override {
    CancelAt cancel(limit_);
    auto found = search(cancel, SECRET_SEARCH_LOAD_SECRETS);
    if (!found) return make_err(std::move(found).error());
    auto* item = SECRET_RETRIEVABLE(found.value().get()->data);
    GError* raw = nullptr;
    ValuePtr value(secret_retrievable_retrieve_secret_sync(item, cancel.get(), &raw));
    if (!value) return make_err(failure(raw, *limit_));
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    std::string text(bytes ? bytes : "", bytes ? length : 0);
    if (!utf8::is_valid(text)) return make_err(SecretStoreError::bad_encoding());
    return text;
  }

  SecretResult<Unit> set_password(std::string_view password) override {
    CancelAt cancel(limit_);
    ValuePtr value(secret_value_new(password.data(), static_cast<gssize>(password.size()), "text/plain"));
    auto found = search(cancel, SECRET_SEARCH_NONE);
    GError* raw = nullptr;
    if (found) {
      // Exactly one entry: replace its value in place.
      auto* item = SECRET_ITEM(found.value().get()->data);
      if (!secret_item_set_secret_sync(item, value.get(), cancel.get(), &raw)) return make_err(failure(raw, *limit_));
      return ok_unit();
    }
    if (found.error().kind != SecretStoreError::Kind::NoEntry) return make_err(std::move(found).error());
    std::string label = service_name_ + ": " + user_;
    Attributes attributes = this->attributes();
    if (!secret_service_store_sync(service_.get(), schema(), attributes.get(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                   value.get(), cancel.get(), &raw)) {
      return make_err(failure(raw, *limit_));
    }
    return ok_unit();
  }

  SecretResult<Unit> delete_credential() override {
    CancelAt cancel(limit_);
    auto found = search(cancel, SECRET_SEARCH_NONE);
    if (!found) return make_err(std::move(found).error());
    GError* raw = nullptr;
    if (!secret_item_delete_sync(SECRET_ITEM(found.value().get()->data), cancel.get(), &raw)) {
      return make_err(failure(raw, *limit_));
    }
    return ok_unit();
  }

 private:
  using Attributes = std::unique_ptr<GHashTable, HashTableUnref>;

  Attributes attributes() const {
    Attributes table(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(table.get(), const_cast<char*>(kServiceAttribute), const_cast<char*>(service_name_.c_str()));
    g_hash_table_insert(table.get(), const_cast<char*>(kUserAttribute), const_cast<char*>(user_.c_str()));
    return table;
  }

  // The service object of this entry's call, of our own kind (it reports the service's prompts to the limit).
  SecretResult<SecretService*> service(const CancelAt& cancel) {
    if (service_) return service_.get();
    GError* raw = nullptr;
    ServicePtr opened(
        secret_service_open_sync(vox_secret_service_get_type(), nullptr, SECRET_SERVICE_NONE, cancel.get(), &raw));
    if (!opened) return make_err(failure(raw, *limit_));
    g_object_set_data_full(G_OBJECT(opened.get()), kCallLimitKey, new std::shared_ptr<SecretCallLimit>(limit_),
                           [](gpointer held) { delete static_cast<std::shared_ptr<SecretCallLimit>*>(held); });
    service_ = std::move(opened);
    return service_.get();
  }

  // The one item with this service and user; NoEntry or Ambiguous otherwise.
  SecretResult<ItemList> search(const CancelAt& cancel, SecretSearchFlags extra) {
    auto service = this->service(cancel);
    if (!service) return make_err(std::move(service).error());
    GError* raw = nullptr;
    auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | extra);
    Attributes attributes = this->attributes();
    ItemList items(secret_service_search_sync(*service, schema(), attributes.get(), flags, cancel.get(), &raw));
    if (raw) return make_err(failure(raw, *limit_));
    guint count = g_list_length(items.get());
    if (count == 0) return make_err(SecretStoreError::no_entry());
    if (count > 1) return make_err(SecretStoreError::ambiguous(count, describe_items(items.get())));
    return items;
  }

  std::string service_name_;
  std::string user_;
  std::shared_ptr<SecretCallLimit> limit_;
  ServicePtr service_;
};

class LibsecretStore final : public SecretStore {
 public:
  SecretResult<std::unique_ptr<SecretEntry>> open(std::string_view service, std::string_view user,
                                                  std::shared_ptr<SecretCallLimit> limit) override {
    // Attributes travel as C strings: a NUL would cut the name short and reach another entry.
    if (service.find('\0') != std::string_view::npos) {
      return make_err(SecretStoreError::invalid(kServiceAttribute, "it contains a NUL character"));
    }
    if (user.find('\0') != std::string_view::npos) {
      return make_err(SecretStoreError::invalid(kUserAttribute, "it contains a NUL character"));
    }
    return std::unique_ptr<SecretEntry>(
        std::make_unique<LibsecretEntry>(std::string(service), std::string(user), std::move(limit)));
  }
};

}  // namespace

std::shared_ptr<SecretStore> make_libsecret_store() { return std::make_shared<LibsecretStore>(); }

}  // namespace voxantra
