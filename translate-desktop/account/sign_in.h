#pragma once
// Sign-in at the maker's service: in the browser (a one-time code, the sign-in page, polling until the service says
// authorized or expired) or with e-mail and password. Both only answer the user's API key; nothing is stored and
// nothing about the exchange is logged but a browser that could not be opened (its address without the query).
#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>

#include "account/account_settings.h"
#include "base/result.h"

namespace voxantra {

using KeyResult = Result<std::string, std::string>;

// The sign-in page for `code`: base + "/signin?redirect=/auth/desktop?code=" + code + "&product=voxantra", the code
// percent-encoded so that it cannot add parameters of its own.
std::string sign_in_page_url(std::string_view base, std::string_view code);
// The poll address for `code`.
std::string sign_in_poll_url(std::string_view base, std::string_view code);

boost::asio::awaitable<KeyResult> desktop_browser_auth(std::shared_ptr<const AccountSettings> settings,
                                                       UrlOpener open_url);
boost::asio::awaitable<KeyResult> desktop_email_login(std::shared_ptr<const AccountSettings> settings,
                                                      std::string email, std::string password);

}  // namespace voxantra
