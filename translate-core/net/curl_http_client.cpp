// The one translation unit with libcurl.
#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "base/log.h"
#include "net/http_client.h"
#include "net/http_fields.h"

namespace voxantra {
namespace {

// One deleter serves both libcurl types, so each early return of perform frees the handle and the
// whole header list.
struct CurlFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using EasyPtr = std::unique_ptr<CURL, CurlFree>;
using ListPtr = std::unique_ptr<curl_slist, CurlFree>;

// Runs once per process, however many clients are made, because libcurl's global set-up must be
// finished before threads use it.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpError fail(HttpError::Kind kind, const HttpRequest& request, std::string_view cause) {
  return {kind,
          "error sending request for url (" + logging::url_without_query(request.url) + "): " + std::string(cause)};
}

// A colon, semicolon, blank, NUL or byte from 0x80 up fails. perform joins name and value with ":
// " or ends the line with ";", so such a mark inside a name would move the split.
bool is_token_char(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// A header that curl would send differently from what was asked (or split into two) is refused instead.
std::optional<std::string> invalid_header(const std::pair<std::string, std::string>& header) {
  const auto& [name, value] = header;
  if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return is_token_char(c); })) {
    return "invalid header name";
  }
  // perform passes each line as a C string: a NUL would cut the value short, and CR or LF would
  // start another header line. Tab and bytes from 0x80 up pass.
  for (unsigned char c : value) {
    if (c == '\r' || c == '\n' || c == '\0' || (c < 0x20 && c != '\t') || c == 0x7F) return "invalid header value";
  }
  return std::nullopt;
}

// State of one perform call, reached by libcurl's callbacks through their user pointer. The flags
// record why on_write stopped, since libcurl itself reports the same CURLE_WRITE_ERROR for a
// refused, oversized or cut body.
struct Transfer {
  const HttpRequest* request = nullptr;
  CURL* easy = nullptr;
  HttpResponse response;
  bool body_refused = false;
  bool over_limit = false;
  bool head_told = false;

  static size_t on_write(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    const std::string_view piece(data, size * count);  // already decoded (gzip, ...): the limits count these bytes
    // With on_body set, the body bypasses response.body and both size limits. on_head is asked
    // once, just before the first piece, so a reply without a body does not reach it.
    if (t->request->on_body) {
      if (!t->head_told && t->request->on_head) {
        t->head_told = true;
        long status = 0;
        curl_off_t length = -1;
        curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        // libcurl gives -1 for an unknown length; without the clamp the cast would turn that into
        // a huge number.
        const auto announced = static_cast<std::uint64_t>(std::max<curl_off_t>(length, 0));
        if (!t->request->on_head(static_cast<int>(status), announced)) {
          t->body_refused = true;
          return 0;
        }
      }
      if (!t->request->on_body(piece)) {
        t->body_refused = true;
        return 0;  // aborts the transfer
      }
      return piece.size();
    }
    long status = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
    const bool success = status >= 200 && status <= 299;
    const std::size_t limit = success ? t->request->max_body : t->request->max_error_body;
    std::string& body = t->response.body;
    // The room left cannot wrap below zero, because body.size() is capped at the limit first. With
    // limit 10 and 8 bytes held, a 2-byte piece is stored and a 3-byte piece is over.
    if (piece.size() > limit - std::min(limit, body.size())) {
      if (success) {
        t->over_limit = true;
        return 0;
      }
      // An error reply is only ever quoted: what fits is enough, and the rest is not worth waiting for.
      body.append(piece.substr(0, limit - std::min(limit, body.size())));
      // Tells perform that the write error caused by the next line is a wanted end, so the
      // shortened reply is returned as a success.
      t->response.body_cut = true;
      return 0;
    }
    body.append(piece);
    return piece.size();
  }

  // Gets one complete header line per call. The closing blank line has no colon and is skipped;
  // the split is at the first colon, so later ones stay in the value.
  static size_t on_header(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
      t->response.headers.clear();  // a new reply begins (after a redirect or an interim reply)
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
      t->response.headers.emplace_back(std::string(line.substr(0, colon)),
                                       std::string(http_fields::trim_blanks(line.substr(colon + 1))));
    }
    return size * count;
  }

  // libcurl also calls this before data arrives and while nothing moves: the early calls are left
  // out, and the same count may be told more than once. Returning 0 lets the transfer go on.
  static int on_progress(void* self, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(self);
    if (t->request->on_progress && now > 0) {
      t->request->on_progress(static_cast<std::uint64_t>(now),
                              static_cast<std::uint64_t>(std::max<curl_off_t>(total, 0)));
    }
    return 0;
  }
};

// perform deals with its callbacks' own stops before asking here. A low-speed abort arrives as a
// time-out too, and a code without a case, such as too many redirects, becomes Transfer.
HttpError::Kind kind_of(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return HttpError::Kind::Timeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT: return HttpError::Kind::Connect;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE: return HttpError::Kind::Tls;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: return HttpError::Kind::InvalidRequest;
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_WRITE_ERROR: return HttpError::Kind::Aborted;
    default: return HttpError::Kind::Transfer;
  }
}

class CurlHttpClient final : public HttpClient {
 public:
  explicit CurlHttpClient(HttpClientOptions options) : options_(std::move(options)) { global_init(); }

  HttpResult perform(const HttpRequest& request) override {
    for (const auto& header : request.headers) {
      if (auto why = invalid_header(header)) return make_err(fail(HttpError::Kind::InvalidRequest, request, *why));
    }
    EasyPtr easy(curl_easy_init());
    if (!easy) return make_err(fail(HttpError::Kind::Transfer, request, "cannot create a transfer"));
    CURL* c = easy.get();

    // libcurl keeps bare pointers to error_text and transfer, so both must stay in place until
    // curl_easy_perform returns.
    char error_text[CURL_ERROR_SIZE] = {};
    Transfer transfer;
    transfer.request = &request;
    transfer.easy = c;

    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    // A request may start on plain http, but a redirect may only lead to https, so a hop from
    // https down to http fails.
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // Keeps libcurl from using signals for its time-outs; signals are process-wide and would
    // disturb other threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_VERBOSE, 0L);
    // The first option checks the certificate's chain, the second that it names the host. Either
    // alone would accept a stranger's certificate or one issued for another host.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, options_.user_agent.c_str());
    if (request.accept_encoding) curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");  // whatever this curl decodes
    if (options_.ca_pem) {
      // NOCOPY makes libcurl read the PEM in place, so it must outlive the transfer; options_
      // does.
      curl_blob blob{options_.ca_pem->data(), options_.ca_pem->size(), CURL_BLOB_NOCOPY};
      curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);
    } else if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file) {
      // The trust file OpenSSL's own default paths honour (as the live connection does); curl would ignore it.
      curl_easy_setopt(c, CURLOPT_CAINFO, file);
    }
    if (request.timeout.count() > 0)
      curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    if (request.connect_timeout.count() > 0)
      curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
    if (request.low_speed_time.count() > 0) {
      curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(request.low_speed_bytes));
      curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.low_speed_time.count()));
    }

    if (request.method == "GET") {
      curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
      curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else {
      // CURLOPT_CUSTOMREQUEST only swaps the method word: a PUT with a body is set up as a POST
      // and sent as PUT.
      if (request.method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
      if (request.method == "POST" || !request.body.empty()) {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        // Without the explicit size libcurl would measure the body with strlen and stop at a NUL.
        // It does not copy the body either, so request.body must stay unchanged until the transfer
        // ends.
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
      }
    }

    ListPtr headers;
    auto add = [&](const std::string& line) {
      curl_slist* next = curl_slist_append(headers.get(), line.c_str());
      // Once the list has an entry, append returns the same head, so reset without the release
      // would free the list it is about to own. On failure the old list stays owned.
      if (next) {
        (void)headers.release();
        headers.reset(next);
      }
      return next != nullptr;
    };
    for (const auto& [name, value] : request.headers) {
      // "Name;" is curl's way of sending a header with an empty value.
      std::string line = name;
      if (value.empty()) line += ';';
      else line.append(": ").append(value);
      if (!add(line)) {
        return make_err(fail(HttpError::Kind::Transfer, request, "out of memory"));
      }
    }
    add("Expect:");  // no 100-continue round trip before the body
    // libcurl keeps this pointer, not a copy, so the list must outlive curl_easy_perform.
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Transfer::on_write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    if (request.on_progress) {
      curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Transfer::on_progress);
      curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
      curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    }

    const CURLcode code = curl_easy_perform(c);
    // The flags are looked at before kind_of, which would turn an oversized answer's write error
    // into Aborted.
    if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && transfer.response.body_cut)) {
      if (transfer.over_limit) {
        HttpError error =
            fail(HttpError::Kind::TooLarge, request, "the answer is larger than " + size_text(request.max_body));
        long status = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        error.status = static_cast<int>(status);
        return make_err(std::move(error));
      }
      if (transfer.body_refused) return make_err(fail(HttpError::Kind::Aborted, request, "the body was refused"));
      // The buffer starts zeroed, so an empty one means libcurl wrote no detail and the general
      // text for the code is used.
      std::string cause = error_text[0] ? error_text : curl_easy_strerror(code);
      while (!cause.empty() && cause.back() == '\n') cause.pop_back();
      return make_err(fail(kind_of(code), request, cause));
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    transfer.response.status = static_cast<int>(status);
    return std::move(transfer.response);
  }

 private:
  HttpClientOptions options_;
};

}  // namespace

std::shared_ptr<HttpClient> make_http_client(HttpClientOptions options) {
  return std::make_shared<CurlHttpClient>(std::move(options));
}

}  // namespace voxantra
