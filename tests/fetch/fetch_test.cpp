// SPDX-License-Identifier: GPL-3.0-or-later
// fetch_url and the cookie store against real servers on 127.0.0.1: a raw socket server where
// the exact bytes matter or the server must misbehave, cpp-httplib where it must be ordinary.

#include "directory/cookie_store.hpp"
#include "directory/directory_page.hpp"
#include "directory/fetch.hpp"
#include "raw_server.hpp"
#include "tests/support/cookies.hpp"
#include "tests/support/fetch_limits.hpp"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace zantiv {
namespace {

using namespace std::chrono_literals;
using testing::RawConnection;
using testing::RawServer;

constexpr std::string_view user_agent_line =
    "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";

std::string with_authority(std::string text, const std::string& authority) {
    for (auto at = text.find("{}"); at != std::string::npos; at = text.find("{}", at)) {
        text.replace(at, 2, authority);
        at += authority.size();
    }
    return text;
}

RawServer::Handler answer(std::string response) {
    return [response = std::move(response)](RawConnection& connection, const std::string&) {
        connection.send(response);
    };
}

std::string ok_response(std::string_view body) {
    return "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
           std::string(body);
}

// Runs a cpp-httplib server on its own thread for the scope of a test.
class ServerThread {
public:
    explicit ServerThread(httplib::Server& server) : server_(server) {
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // Our cpp-httplib has no wait_until_ready, and stop() is lost on a server that is not
        // running yet.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!server_.is_running() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
    }
    ~ServerThread() {
        server_.stop();
        thread_.join();
    }
    ServerThread(const ServerThread&) = delete;
    ServerThread& operator=(const ServerThread&) = delete;

    bool running() const { return server_.is_running(); }
    std::string authority() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    httplib::Server& server_;
    int port_ = -1;
    std::thread thread_;
};

// Every test starts from an empty cookie store without a listener, and with limits short
// enough that a misbehaving server costs about a second.
class FetchTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing_support::forget_fetch_cookies();
        CookieStore::instance().set_listener({});
        FetchLimits quick;
        quick.connect_timeout = 1s;
        quick.stall_time = 1s;
        quick.stall_min_bytes_per_second = 16;
        quick.total_timeout = 3s;
        quick.max_body_bytes = 1 << 20;
        // A test may change them further; whatever it sets goes with the fixture.
        limits_.emplace(quick);
    }
    void TearDown() override {
        CookieStore::instance().set_listener({});
        testing_support::forget_fetch_cookies();
        limits_.reset();
    }

private:
    std::optional<testing_support::ScopedFetchLimits> limits_;
};

// --- The request on the wire ---

struct RequestCase {
    const char* name;
    const char* address; // "{}" stands for 127.0.0.1:<port>
    const char* request_line;
    bool cookie_stored;
};

const RequestCase request_cases[] = {
    {"directory_page", "http://{}/index.php?m=Game&do=hot&gameId=1&v=lol",
     "GET /index.php?m=Game&do=hot&gameId=1&v=lol HTTP/1.0", false},
    {"fragment_dropped", "http://{}/page.html#section", "GET /page.html HTTP/1.0", false},
    {"fragment_after_query", "http://{}/a?b=c#d?e#f", "GET /a?b=c HTTP/1.0", false},
    {"no_path", "http://{}", "GET / HTTP/1.0", false},
    {"fragment_right_after_host", "http://{}#top", "GET / HTTP/1.0", false},
    {"space_only_in_fragment", "http://{}/a#b c", "GET /a HTTP/1.0", false},
    {"control_bytes_only_in_fragment", "http://{}/a?q#b\x01\r\nX: 1", "GET /a?q HTTP/1.0", false},
    {"query_without_path", "http://{}?q=1", "GET /?q=1 HTTP/1.0", false},
    {"dot_segments_kept", "http://{}/x/../y/./z", "GET /x/../y/./z HTTP/1.0", false},
    {"escapes_kept_as_written", "http://{}/a%20b?c=%41%2F", "GET /a%20b?c=%41%2F HTTP/1.0", false},
    {"gb18030_query_not_encoded", "http://{}/s?t=\xD6\xB1\xB2\xA5",
     "GET /s?t=\xD6\xB1\xB2\xA5 HTTP/1.0", false},
    {"gb18030_path_not_encoded", "http://{}/pic/\xD4\xA4\xC0\xC0.jpg?t=\xD6\xB1\xB2\xA5",
     "GET /pic/\xD4\xA4\xC0\xC0.jpg?t=\xD6\xB1\xB2\xA5 HTTP/1.0", true},
    {"upper_case_scheme", "HTTP://{}/x", "GET /x HTTP/1.0", false},
    {"stored_cookie_sent", "http://{}/p", "GET /p HTTP/1.0", true},
};

void PrintTo(const RequestCase& c, std::ostream* out) {
    *out << c.name;
}

class RequestOnTheWire : public FetchTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(RequestOnTheWire, IsExactlyTheHttp10RequestWithOurThreeHeaders) {
    const RequestCase& c = GetParam();
    RawServer server(answer(ok_response("fine")));
    if (c.cookie_stored) {
        Cookie cookie;
        cookie.domain = "127.0.0.1";
        cookie.name = "k";
        cookie.value = "v";
        CookieStore::instance().add(cookie);
    }

    EXPECT_EQ(fetch_url(with_authority(c.address, server.authority())), "fine");

    const auto heads = server.heads();
    ASSERT_EQ(heads.size(), 1u);
    const testing::ParsedHead head = testing::parse_head(heads[0]);
    EXPECT_EQ(head.request_line, c.request_line);
    std::vector<std::string> expected = {"Host: " + server.authority(),
                                         std::string(user_agent_line), "Accept: */*"};
    if (c.cookie_stored) {
        expected.push_back("Cookie: k=v");
    }
    std::vector<std::string> got = head.header_lines;
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected) << heads[0];
}

INSTANTIATE_TEST_SUITE_P(Addresses, RequestOnTheWire, ::testing::ValuesIn(request_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// --- Addresses that must never reach a server ---

struct RefusedCase {
    const char* name;
    std::string address; // "{}" stands for 127.0.0.1:<port>
};

const RefusedCase refused_cases[] = {
    {"empty", ""},
    {"no_scheme", "{}/index.php"},
    {"scheme_relative", "//{}/index.php"},
    {"ftp", "ftp://{}/file"},
    {"file", "file:///etc/hostname"},
    {"one_slash", "http:/{}/"},
    {"no_host", "http://"},
    {"no_host_with_path", "http:///index.php"},
    {"space_in_path", "http://{}/a b"},
    {"space_before_fragment", "http://{}/a b#c"},
    {"leading_space", " http://{}/"},
    {"trailing_tab", "http://{}/\t"},
    {"control_byte", "http://{}/a\x01"},
    {"header_injection", "http://{}/a\r\nX-Injected: 1"},
    {"delete_byte", "http://{}/a\x7f"},
    {"nul_byte", std::string("http://{}/a\0b", 13)},
};

void PrintTo(const RefusedCase& c, std::ostream* out) {
    *out << c.name;
}

class RefusedAddress : public FetchTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedAddress, GivesEmptyBytesWithoutConnecting) {
    RawServer server(answer(ok_response("should not be read")));
    EXPECT_EQ(fetch_url(with_authority(GetParam().address, server.authority())), "");
    EXPECT_EQ(server.connections(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Addresses, RefusedAddress, ::testing::ValuesIn(refused_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// --- Bodies: whatever the status, and what arrived when the answer breaks ---

struct BodyCase {
    const char* name;
    std::string response;
    std::string expected_body;
};

const BodyCase body_cases[] = {
    {"ok", ok_response("<html>page</html>"), "<html>page</html>"},
    {"not_found_page", "HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nno such\r\n",
     "no such\r\n"},
    {"server_error_page", "HTTP/1.1 500 Oops\r\nContent-Length: 4\r\n\r\noops", "oops"},
    {"empty_body", "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", ""},
    {"no_content", "HTTP/1.0 204 No Content\r\n\r\n", ""},
    {"body_until_close", "HTTP/1.0 200 OK\r\n\r\nread to the end", "read to the end"},
    {"bytes_with_nul", std::string("HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nab\0cd", 43),
     std::string("ab\0cd", 5)},
    {"cut_midway",
     "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nfirst forty bytes of a hundred, then cut",
     "first forty bytes of a hundred, then cut"},
    {"cut_inside_headers", "HTTP/1.0 200 OK\r\nContent-Le", ""},
    {"no_answer_at_all", "", ""},
};

void PrintTo(const BodyCase& c, std::ostream* out) {
    *out << c.name;
}

class Body : public FetchTest, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(Body, IsReturnedAsItArrived) {
    RawServer server(answer(GetParam().response));
    const FetchResult result = fetch_url_result("http://" + server.authority() + "/");
    EXPECT_EQ(result.body, GetParam().expected_body);
    // A server that breaks off is no limit of ours.
    EXPECT_EQ(result.cut, FetchCut::none);
}

INSTANTIATE_TEST_SUITE_P(Answers, Body, ::testing::ValuesIn(body_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(FetchTest, NothingListeningGivesEmptyBytes) {
    int closed_port = 0;
    {
        RawServer gone(answer(""));
        closed_port = gone.port();
    }
    const FetchResult result =
        fetch_url_result("http://127.0.0.1:" + std::to_string(closed_port) + "/");
    EXPECT_EQ(result.body, "");
    EXPECT_EQ(result.cut, FetchCut::none);
}

// A proxy named by the environment is not used.
TEST_F(FetchTest, EnvironmentProxyIsIgnored) {
    RawServer proxy(answer(ok_response("from the proxy")));
    RawServer server(answer(ok_response("from the server")));
    const std::string proxy_address = "http://" + proxy.authority() + "/";
    ::setenv("http_proxy", proxy_address.c_str(), 1);
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
    const Bytes body = fetch_url("http://" + server.authority() + "/");
    ::unsetenv("http_proxy");
    EXPECT_EQ(body, "from the server");
    EXPECT_EQ(proxy.connections(), 0u);
}

// --- Redirects ---

// A GB18030 picture path and query, as a site that names its files so would write them.
constexpr std::string_view gb18030_target = "/pic/\xD4\xA4\xC0\xC0.jpg?t=\xD6\xB1\xB2\xA5";

class Redirects : public FetchTest {
protected:
    // Another host (port) to redirect to; it answers with the target it was asked for.
    RawServer elsewhere{[](RawConnection& connection, const std::string& head) {
        connection.send(ok_response("elsewhere " + testing::request_target(head)));
    }};
    RawServer server{[this](RawConnection& connection, const std::string& head) {
        const std::string target = testing::request_target(head);
        const auto redirect = [&](const std::string& location) {
            connection.send("HTTP/1.0 302 Found\r\nLocation: " + location +
                            "\r\nContent-Length: 5\r\n\r\nmoved");
        };
        if (target == "/final") {
            connection.send(ok_response("final page"));
        } else if (target == gb18030_target) {
            connection.send(ok_response("gb18030 page"));
        } else if (target == "/to-gb18030") {
            // Sets a cookie on the way, which the next request must carry.
            connection.send("HTTP/1.0 301 Moved\r\nSet-Cookie: hop=1; Path=/\r\nLocation: " +
                            std::string(gb18030_target) + "\r\nContent-Length: 0\r\n\r\n");
        } else if (target == "/to-elsewhere") {
            redirect("http://" + elsewhere.authority() + std::string(gb18030_target));
        } else if (target == "/to-final") {
            redirect("/final");
        } else if (target == "/to-absolute") {
            redirect("http://" + server.authority() + "/final");
        } else if (target == "/loop") {
            redirect("/loop");
        } else {
            connection.send("HTTP/1.0 404 Not Found\r\n\r\n");
        }
    }};
};

TEST_F(Redirects, AreFollowedWithTheSameRequest) {
    for (const char* start : {"/to-final", "/to-absolute"}) {
        SCOPED_TRACE(start);
        const std::size_t before = server.heads().size();
        EXPECT_EQ(fetch_url("http://" + server.authority() + start), "final page");
        const auto heads = server.heads();
        ASSERT_EQ(heads.size(), before + 2);
        const auto followed = testing::parse_head(heads.back());
        EXPECT_EQ(followed.request_line, "GET /final HTTP/1.0");
        // No Referer, nothing else of curl's own on the second request either.
        EXPECT_EQ(followed.header_lines.size(), 3u) << heads.back();
    }
}

// Each request of a redirect chain goes out as its own address holds it: to the host the
// Location names, with its bytes unchanged, and with the cookies set on the way.
TEST_F(Redirects, GoOutByteForByteToTheirOwnHostWithTheirCookies) {
    EXPECT_EQ(fetch_url("http://" + server.authority() + "/to-gb18030"), "gb18030 page");
    auto heads = server.heads();
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_EQ(testing::parse_head(heads[1]).request_line,
              "GET " + std::string(gb18030_target) + " HTTP/1.0");
    EXPECT_EQ(testing::header_value(heads[1], "Host"), server.authority());
    EXPECT_EQ(testing::header_value(heads[1], "Cookie"), "hop=1");

    // Cookies go by host name, not port: the other server is sent the cookie too.
    EXPECT_EQ(fetch_url("http://" + server.authority() + "/to-elsewhere"),
              "elsewhere " + std::string(gb18030_target));
    heads = elsewhere.heads();
    ASSERT_EQ(heads.size(), 1u);
    const testing::ParsedHead head = testing::parse_head(heads[0]);
    EXPECT_EQ(head.request_line, "GET " + std::string(gb18030_target) + " HTTP/1.0");
    std::vector<std::string> got = head.header_lines;
    std::vector<std::string> expected = {"Host: " + elsewhere.authority(),
                                         std::string(user_agent_line), "Accept: */*",
                                         "Cookie: hop=1"};
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected) << heads[0];
}

struct LocationCase {
    const char* name;
    const char* location; // "{}" stands for 127.0.0.1:<port>
    const char* followed; // the target of the request that follows, from /b/c/d;p?q
};

void PrintTo(const LocationCase& c, std::ostream* out) {
    *out << c.name;
}

// RFC 3986's own examples of resolving references against http://a/b/c/d;p?q (section 5.4,
// the normal ones and the abnormal ones that stay on the web), the host being the test's, then
// the forms its examples leave out.
const LocationCase location_cases[] = {
    {"g", "g", "/b/c/g"},
    {"dot_g", "./g", "/b/c/g"},
    {"g_slash", "g/", "/b/c/g/"},
    {"slash_g", "/g", "/g"},
    {"query", "?y", "/b/c/d;p?y"},
    {"g_query", "g?y", "/b/c/g?y"},
    {"g_fragment", "g#s", "/b/c/g"},
    {"g_query_fragment", "g?y#s", "/b/c/g?y"},
    {"parameter", ";x", "/b/c/;x"},
    {"g_parameter", "g;x", "/b/c/g;x"},
    {"g_parameter_query_fragment", "g;x?y#s", "/b/c/g;x?y"},
    {"dot", ".", "/b/c/"},
    {"dot_slash", "./", "/b/c/"},
    {"dot_dot", "..", "/b/"},
    {"dot_dot_slash", "../", "/b/"},
    {"dot_dot_g", "../g", "/b/g"},
    {"dot_dot_twice", "../..", "/"},
    {"dot_dot_twice_slash", "../../", "/"},
    {"dot_dot_twice_g", "../../g", "/g"},
    {"above_the_root", "../../../g", "/g"},
    {"far_above_the_root", "../../../../g", "/g"},
    {"absolute_path_dot", "/./g", "/g"},
    {"absolute_path_dot_dot", "/../g", "/g"},
    {"g_dot", "g.", "/b/c/g."},
    {"dot_then_g", ".g", "/b/c/.g"},
    {"g_dot_dot", "g..", "/b/c/g.."},
    {"dot_dot_then_g", "..g", "/b/c/..g"},
    {"dot_then_dot_dot", "./../g", "/b/g"},
    {"trailing_dot", "./g/.", "/b/c/g/"},
    {"inner_dot", "g/./h", "/b/c/g/h"},
    {"inner_dot_dot", "g/../h", "/b/c/h"},
    {"parameter_dot", "g;x=1/./y", "/b/c/g;x=1/y"},
    {"parameter_dot_dot", "g;x=1/../y", "/b/c/y"},
    {"query_keeps_dot", "g?y/./x", "/b/c/g?y/./x"},
    {"query_keeps_dot_dot", "g?y/../x", "/b/c/g?y/../x"},
    {"fragment_dot", "g#s/./x", "/b/c/g"},
    {"fragment_dot_dot", "g#s/../x", "/b/c/g"},
    // An absolute path, a path after another authority and a whole address lose their dot
    // segments too.
    {"absolute_path_inner_dot_dot", "/x/../y/./z", "/y/z"},
    {"scheme_relative", "//{}/other/./p/../q", "/other/q"},
    {"absolute", "http://{}/abs/../x/.", "/x/"},
    {"absolute_upper_case_scheme", "HTTP://{}/../abs", "/abs"},
    {"space_sent_escaped", "/with space", "/with%20space"},
    {"gb18030_kept", "\xD6\xB1\xB2\xA5?t=\xD6\xB1", "/b/c/\xD6\xB1\xB2\xA5?t=\xD6\xB1"},
};

class RedirectLocation : public FetchTest, public ::testing::WithParamInterface<LocationCase> {};

// Locations are resolved against the address that was asked for as RFC 3986 resolves a
// reference: the results are the ones that RFC gives for its examples.
TEST_P(RedirectLocation, LeadsWhereRfc3986Resolves) {
    const LocationCase& c = GetParam();
    RawServer server([&c](RawConnection& connection, const std::string& head) {
        const std::string target = testing::request_target(head);
        if (target == "/b/c/d;p?q") {
            connection.send("HTTP/1.0 302 Found\r\nLocation: " +
                            with_authority(c.location, testing::header_value(head, "Host")) +
                            "\r\nContent-Length: 0\r\n\r\n");
        } else {
            connection.send(ok_response("landed " + target));
        }
    });
    EXPECT_EQ(fetch_url("http://" + server.authority() + "/b/c/d;p?q"),
              "landed " + std::string(c.followed));
}

INSTANTIATE_TEST_SUITE_P(Locations, RedirectLocation, ::testing::ValuesIn(location_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

struct UnfollowedCase {
    const char* name;
    const char* location; // "{}" stands for 127.0.0.1:<port>
    CURLcode reported;    // what the observer (and so the log) hears
};

void PrintTo(const UnfollowedCase& c, std::ostream* out) {
    *out << c.name;
}

const UnfollowedCase unfollowed_cases[] = {
    {"file", "file:///etc/hostname", CURLE_UNSUPPORTED_PROTOCOL},
    {"ftp", "ftp://{}/final", CURLE_UNSUPPORTED_PROTOCOL},
    {"mailto", "mailto:someone@example.com", CURLE_UNSUPPORTED_PROTOCOL},
    {"no_authority", "http:g", CURLE_URL_MALFORMAT},
    {"no_host", "http://", CURLE_URL_MALFORMAT},
    {"no_host_before_path", "https:///final", CURLE_URL_MALFORMAT},
    {"no_host_before_query", "http://?q", CURLE_URL_MALFORMAT},
    {"control_byte", "/a\x01b", CURLE_URL_MALFORMAT},
};

class RefusedRedirect : public FetchTest, public ::testing::WithParamInterface<UnfollowedCase> {};

// A redirect that cannot be followed ends the transfer without a body (the body of an answer
// that redirects is never kept), asks nothing of anyone, and says why: a scheme that is not the
// web's, or a Location that makes no address at all.
TEST_P(RefusedRedirect, EndsWithoutABodyAndSaysWhy) {
    const UnfollowedCase& c = GetParam();
    RawServer server([&c](RawConnection& connection, const std::string& head) {
        connection.send("HTTP/1.0 302 Found\r\nLocation: " +
                        with_authority(c.location, testing::header_value(head, "Host")) +
                        "\r\nContent-Length: 5\r\n\r\nmoved");
    });
    int fetches = 0;
    int code = 0;
    long status = 0;
    std::string message;
    set_fetch_observer([&](const FetchOutcome& outcome) {
        ++fetches;
        code = outcome.curl_code;
        status = outcome.http_status;
        message = outcome.curl_message;
    });
    EXPECT_EQ(fetch_url("http://" + server.authority() + "/start"), "");
    set_fetch_observer({});
    // Not even a connection for the refused address.
    EXPECT_EQ(server.connections(), 1u);
    ASSERT_EQ(fetches, 1);
    EXPECT_EQ(code, c.reported) << message;
    EXPECT_EQ(message, curl_easy_strerror(c.reported));
    EXPECT_EQ(status, 302);
}

INSTANTIATE_TEST_SUITE_P(Locations, RefusedRedirect, ::testing::ValuesIn(unfollowed_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(Redirects, EndlessLoopStops) {
    EXPECT_EQ(fetch_url("http://" + server.authority() + "/loop"), "");
    // The first request and twenty redirects.
    EXPECT_EQ(server.heads().size(), 21u);
}

// --- Limits: servers that stall, drip or never end ---

struct StallCase {
    const char* name;
    RawServer::Handler handler;
    const char* expected_body;
};

void PrintTo(const StallCase& c, std::ostream* out) {
    *out << c.name;
}

const StallCase stall_cases[] = {
    {"silent_server",
     [](RawConnection& connection, const std::string&) { connection.wait_for_hang_up(); }, ""},
    {"stalled_body",
     [](RawConnection& connection, const std::string&) {
         connection.send("HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\nthe start");
         connection.wait_for_hang_up();
     },
     "the start"},
};

class Stall : public FetchTest, public ::testing::WithParamInterface<StallCase> {};

TEST_P(Stall, EndsByTheStallLimitKeepingWhatArrived) {
    // Far above the one-second stall limit, so that only the stall limit can end the wait
    // before the deadline below.
    FetchLimits limits = fetch_limits();
    limits.total_timeout = 120s;
    testing_support::FetchLimitsAccess::set(limits);
    RawServer server(GetParam().handler);
    const auto started = std::chrono::steady_clock::now();
    const FetchResult result = fetch_url_result("http://" + server.authority() + "/");
    EXPECT_EQ(result.body, GetParam().expected_body);
    EXPECT_EQ(result.cut, FetchCut::stall);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
}

INSTANTIATE_TEST_SUITE_P(Servers, Stall, ::testing::ValuesIn(stall_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A server that sends a byte now and then is never slow enough to count as stalled; only the
// overall limit ends it.
TEST_F(FetchTest, DrippingServerEndsByTheTotalLimit) {
    FetchLimits limits = fetch_limits();
    limits.stall_min_bytes_per_second = 1;
    limits.total_timeout = 1500ms;
    testing_support::FetchLimitsAccess::set(limits);
    RawServer server([](RawConnection& connection, const std::string&) {
        connection.send("HTTP/1.0 200 OK\r\n\r\n");
        while (connection.send("x") && !connection.wait_for_hang_up(100)) {
        }
    });
    const FetchResult result = fetch_url_result("http://" + server.authority() + "/");
    EXPECT_FALSE(result.body.empty());
    EXPECT_EQ(result.body, std::string(result.body.size(), 'x'));
    EXPECT_EQ(result.cut, FetchCut::total_time);
}

TEST_F(FetchTest, BodyCapStopsAnEndlessBodyAndKeepsTheCappedPart) {
    FetchLimits limits = fetch_limits();
    limits.max_body_bytes = 100'003; // not a multiple of anything the server or curl uses
    testing_support::FetchLimitsAccess::set(limits);
    std::string chunk(16 * 1024, '\0');
    for (std::size_t i = 0; i < chunk.size(); ++i) {
        chunk[i] = static_cast<char>('a' + i % 26);
    }
    RawServer server([&chunk](RawConnection& connection, const std::string&) {
        connection.send("HTTP/1.0 200 OK\r\n\r\n");
        while (connection.send(chunk)) {
        }
    });
    std::vector<FetchCut> observed;
    set_fetch_observer(
        [&observed](const FetchOutcome& outcome) { observed.push_back(outcome.cut); });
    const FetchResult result = fetch_url_result("http://" + server.authority() + "/");
    set_fetch_observer({});
    EXPECT_EQ(result.cut, FetchCut::body_size);
    EXPECT_EQ(observed, std::vector<FetchCut>{FetchCut::body_size});
    const Bytes& body = result.body;
    ASSERT_EQ(body.size(), limits.max_body_bytes);
    for (std::size_t i = 0; i < body.size(); i += 4099) {
        ASSERT_EQ(body[i], static_cast<char>('a' + i % chunk.size() % 26)) << "at " << i;
    }
}

// --- The directory loader's step: a page cut by a limit says so ---

// A directory page of live items in the site's UTF-8, sent in pieces.
std::string directory_head() {
    return "HTTP/1.0 200 OK\r\n\r\n<html><body><ul>\n";
}

std::string directory_item(int number) {
    const std::string n = std::to_string(number);
    return "<li><a target=\"duowan_gamelive_main\" href=\"http://live.example/" + n +
           "\" title=\"item " + n + "\"><b>直播</b></a></li>\n";
}

struct LoadCase {
    const char* name;
    // Sends the page: two items at least, then whatever the case does.
    RawServer::Handler handler;
    PageStatus status;
    FetchCut cut;
    // curl averages the speed over several seconds: a stall needs a limit above what came
    // before it to show soon, and room before the total limit ends the wait.
    long stall_min_bytes_per_second = 16;
    std::chrono::milliseconds total_timeout = 2s;
};

void PrintTo(const LoadCase& c, std::ostream* out) {
    *out << c.name;
}

const LoadCase load_cases[] = {
    {"whole_page",
     [](RawConnection& connection, const std::string&) {
         connection.send(directory_head() + directory_item(1) + directory_item(2) +
                         "</ul></body></html>");
     },
     PageStatus::ok, FetchCut::none},
    // The server's own failure is not ours to report as a cut.
    {"server_breaks_off",
     [](RawConnection& connection, const std::string&) {
         connection.send("HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n<ul>" +
                         directory_item(1) + directory_item(2));
     },
     PageStatus::ok, FetchCut::none},
    {"stalls",
     [](RawConnection& connection, const std::string&) {
         connection.send(directory_head() + directory_item(1) + directory_item(2));
         connection.wait_for_hang_up();
     },
     PageStatus::cut_short, FetchCut::stall, 200, 30s},
    // Fast enough never to stall, too slow to end in time.
    {"drips",
     [](RawConnection& connection, const std::string&) {
         connection.send(directory_head());
         for (int i = 1; connection.send(directory_item(i)) && !connection.wait_for_hang_up(100);
              ++i) {
         }
     },
     PageStatus::cut_short, FetchCut::total_time},
    {"never_ends",
     [](RawConnection& connection, const std::string&) {
         connection.send(directory_head());
         for (int i = 1; connection.send(directory_item(i)); ++i) {
         }
     },
     PageStatus::cut_short, FetchCut::body_size},
};

class DirectoryLoad : public FetchTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(DirectoryLoad, SaysWhetherALimitCutThePage) {
    FetchLimits limits = fetch_limits();
    limits.stall_time = 1s;
    limits.stall_min_bytes_per_second = GetParam().stall_min_bytes_per_second;
    limits.total_timeout = GetParam().total_timeout;
    limits.max_body_bytes = 100'000;
    testing_support::FetchLimitsAccess::set(limits);
    RawServer server(GetParam().handler);
    const DirectoryPage page = load_directory_page(server.authority());
    EXPECT_EQ(page.status, GetParam().status);
    EXPECT_EQ(page.cut, GetParam().cut);
    // What arrived before the cut is still read, in page order.
    ASSERT_GE(page.entries.size(), 2u);
    for (std::size_t i = 0; i < page.entries.size(); ++i) {
        EXPECT_EQ(page.entries[i].title, "item " + std::to_string(i + 1));
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, DirectoryLoad, ::testing::ValuesIn(load_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// --- TLS ---

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Certificate = std::unique_ptr<X509, CertFree>;

// A certificate of `key` for 127.0.0.1 (its name and its address), valid for an hour, signed by
// `issuer_key` as `issuer` (itself when both are null). A certificate authority may sign others.
enum class Signs { servers, certificates };
Certificate make_certificate(EVP_PKEY* key, const char* name, Signs signs, X509* issuer = nullptr,
                             EVP_PKEY* issuer_key = nullptr) {
    Certificate cert(X509_new());
    if (!cert) {
        return nullptr;
    }
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), signs == Signs::certificates ? 1 : 2);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* subject = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : subject);
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer ? issuer : cert.get(), cert.get(), nullptr, nullptr, 0);
    const auto add = [&](int nid, const char* value) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
        const bool added = extension != nullptr && X509_add_ext(cert.get(), extension, -1) == 1;
        X509_EXTENSION_free(extension);
        return added;
    };
    const bool extended = signs == Signs::certificates
                              ? add(NID_basic_constraints, "critical,CA:TRUE")
                              : add(NID_subject_alt_name, "IP:127.0.0.1");
    if (!extended || X509_sign(cert.get(), issuer_key ? issuer_key : key, EVP_sha256()) <= 0) {
        return nullptr;
    }
    return cert;
}

TEST_F(FetchTest, UntrustedCertificateIsRefused) {
    const Key key(EVP_EC_gen("P-256"));
    ASSERT_TRUE(key);
    const Certificate cert = make_certificate(key.get(), "127.0.0.1", Signs::servers);
    ASSERT_TRUE(cert);

    httplib::SSLServer server(cert.get(), key.get());
    ASSERT_TRUE(server.is_valid());
    std::atomic<bool> served{false};
    server.Get("/", [&served](const httplib::Request&, httplib::Response& response) {
        served = true;
        response.set_content("secret", "text/plain");
    });
    const ServerThread running(server);
    ASSERT_TRUE(running.running());

    int code = -1;
    set_fetch_observer([&code](const FetchOutcome& outcome) { code = outcome.curl_code; });
    EXPECT_EQ(fetch_url("https://" + running.authority() + "/"), "");
    set_fetch_observer({});
    EXPECT_FALSE(served);
    // Refused where the certificate is checked: TLS itself started and shook hands.
    EXPECT_EQ(code, CURLE_PEER_FAILED_VERIFICATION);
}

// A redirect from https to http is followed, as a browser follows it. The https site must be
// trusted where fetch_url looks for trust, the
// system's certificate bundle: the test runs its https part again in a mount namespace of its
// own (unshare; as an ordinary user that needs user namespaces to be allowed), where a certificate
// authority of the test's own stands in for that bundle. Nothing outside the namespace changes.
class HttpsRedirect : public FetchTest {};

constexpr const char* system_bundle = "/etc/ssl/certs/ca-certificates.crt";
// Set for the run inside the namespace: the folder with the authority and the site's key.
constexpr const char* trusted_folder_variable = "ZANTIV_TEST_TRUSTED_FOLDER";

bool write_pem(const std::string& path, X509* cert, EVP_PKEY* key) {
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        return false;
    }
    const bool written =
        cert ? PEM_write_X509(file, cert) == 1
             : PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    return std::fclose(file) == 0 && written;
}

// Inside the namespace, where the test's authority is the system's.
void follow_https_to_http(const std::string& folder) {
    FILE* cert_file = std::fopen((folder + "/site.pem").c_str(), "r");
    FILE* key_file = std::fopen((folder + "/site.key").c_str(), "r");
    ASSERT_TRUE(cert_file && key_file);
    const Certificate cert(PEM_read_X509(cert_file, nullptr, nullptr, nullptr));
    const Key key(PEM_read_PrivateKey(key_file, nullptr, nullptr, nullptr));
    std::fclose(cert_file);
    std::fclose(key_file);
    ASSERT_TRUE(cert && key);

    RawServer plain([](RawConnection& connection, const std::string& head) {
        connection.send(ok_response("plain " + testing::request_target(head)));
    });
    httplib::SSLServer site(cert.get(), key.get());
    ASSERT_TRUE(site.is_valid());
    site.Get("/secure", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("secure page", "text/plain");
    });
    site.Get("/to-http", [&plain](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("http://" + plain.authority() + "/landed", 302);
    });
    const ServerThread running(site);
    ASSERT_TRUE(running.running());

    // The site is trusted here (else the redirect below could not be told from a refusal).
    ASSERT_EQ(fetch_url("https://" + running.authority() + "/secure"), "secure page");
    EXPECT_EQ(fetch_url("https://" + running.authority() + "/to-http"), "plain /landed");
    EXPECT_EQ(plain.heads().size(), 1u);
}

TEST_F(HttpsRedirect, ToHttpIsFollowedAsABrowserFollowsIt) {
    if (const char* folder = std::getenv(trusted_folder_variable)) {
        follow_https_to_http(folder);
        return;
    }
    std::string folder = (std::filesystem::temp_directory_path() / "zantiv_trust_XXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const Key authority_key(EVP_EC_gen("P-256"));
    const Key site_key(EVP_EC_gen("P-256"));
    ASSERT_TRUE(authority_key && site_key);
    const Certificate authority =
        make_certificate(authority_key.get(), "Zantiv test authority", Signs::certificates);
    ASSERT_TRUE(authority);
    const Certificate site = make_certificate(site_key.get(), "127.0.0.1", Signs::servers,
                                              authority.get(), authority_key.get());
    ASSERT_TRUE(site);
    ASSERT_TRUE(write_pem(folder + "/authority.pem", authority.get(), nullptr));
    ASSERT_TRUE(write_pem(folder + "/site.pem", site.get(), nullptr));
    ASSERT_TRUE(write_pem(folder + "/site.key", nullptr, site_key.get()));

    // This test alone, again, in the namespace.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // Root needs no user namespace for its own mount namespace, and cannot make one inside a
    // chroot (the Debian 13 stage runs there), where a mount namespace alone still works.
    const std::string namespaces = geteuid() == 0 ? "--mount" : "--user --map-root-user --mount";
    const std::string command =
        std::string(trusted_folder_variable) + "='" + folder + "' unshare " + namespaces +
        " sh -c 'mount --bind \"$0\" \"$1\" && exec \"$2\" " +
        "--gtest_filter=HttpsRedirect.ToHttpIsFollowedAsABrowserFollowsIt' '" + folder +
        "/authority.pem' " + system_bundle + " '" + self + "' 2>&1";
    FILE* run = popen(command.c_str(), "r");
    ASSERT_NE(run, nullptr);
    std::string output;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, run)) {
        output.append(buffer, n);
    }
    const int status = pclose(run);
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the run in a namespace of its own (it needs unshare, user namespaces and "
        << system_bundle << ") failed: " << command << "\n"
        << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
}

// --- Cookies ---

// "/set?<name>=<value>" sets that cookie; "/echo" answers with the Cookie header it got.
class Cookies : public FetchTest {
protected:
    RawServer server{[](RawConnection& connection, const std::string& head) {
        const std::string target = testing::request_target(head);
        if (target.starts_with("/set?")) {
            connection.send("HTTP/1.0 200 OK\r\nSet-Cookie: " + target.substr(5) +
                            "; Path=/\r\nContent-Length: 3\r\n\r\nset");
        } else {
            const std::string cookie = testing::header_value(head, "Cookie");
            connection.send(ok_response(cookie.empty() ? "none" : cookie));
        }
    }};

    std::string url(std::string_view target) const {
        return "http://" + server.authority() + std::string(target);
    }

    static Cookie cookie_for(std::string domain, std::string name, std::string value) {
        Cookie cookie;
        cookie.domain = std::move(domain);
        cookie.name = std::move(name);
        cookie.value = std::move(value);
        return cookie;
    }
};

TEST_F(Cookies, SetByOneAnswerAreSentWithTheNextRequestOnAnyThread) {
    std::thread([this] { EXPECT_EQ(fetch_url(url("/set?sid=abc")), "set"); }).join();
    EXPECT_EQ(fetch_url(url("/echo")), "sid=abc");

    EXPECT_EQ(fetch_url(url("/set?sid=def")), "set");
    Bytes seen_elsewhere;
    std::thread([&] { seen_elsewhere = fetch_url(url("/echo")); }).join();
    EXPECT_EQ(seen_elsewhere, "sid=def");
}

TEST_F(Cookies, ListenerHearsOfNewAndChangedCookiesOnlyOnTheFetchingThread) {
    std::mutex mutex;
    std::vector<std::pair<Cookie, std::thread::id>> heard;
    CookieStore::instance().set_listener([&](const Cookie& cookie, CookieChange) {
        const std::lock_guard lock(mutex);
        heard.emplace_back(cookie, std::this_thread::get_id());
    });
    const auto heard_now = [&] {
        const std::lock_guard lock(mutex);
        return heard;
    };

    std::thread::id fetcher;
    std::thread([&] {
        fetcher = std::this_thread::get_id();
        fetch_url(url("/set?sid=1"));
    }).join();
    auto now = heard_now();
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(now[0].first, cookie_for("127.0.0.1", "sid", "1"));
    EXPECT_EQ(now[0].second, fetcher);

    fetch_url(url("/set?sid=1")); // the same cookie again is no news
    fetch_url(url("/echo"));
    CookieStore::instance().add(cookie_for("127.0.0.1", "mirrored", "x"));
    EXPECT_EQ(heard_now().size(), 1u);

    fetch_url(url("/set?sid=2"));
    now = heard_now();
    ASSERT_EQ(now.size(), 2u);
    EXPECT_EQ(now[1].first, cookie_for("127.0.0.1", "sid", "2"));
    EXPECT_EQ(now[1].second, std::this_thread::get_id());
}

// A download that has received a cookie and is still reading its body, while the other side
// adds a cookie of its own: the download's cookie is still news when the download returns.
TEST_F(Cookies, ChangeOfARunningDownloadIsHeardDespiteAnAddMeanwhile) {
    std::atomic<bool> release{false};
    RawServer slow([&release](RawConnection& connection, const std::string&) {
        connection.send("HTTP/1.0 200 OK\r\nSet-Cookie: inflight=1; Path=/\r\n"
                        "Content-Length: 8\r\n\r\nfirst");
        while (!release && !connection.wait_for_hang_up(5)) {
        }
        connection.send("end");
    });
    std::mutex mutex;
    std::vector<std::pair<Cookie, CookieChange>> heard;
    CookieStore::instance().set_listener([&](const Cookie& cookie, CookieChange change) {
        const std::lock_guard lock(mutex);
        heard.emplace_back(cookie, change);
    });

    Bytes body;
    std::thread download([&] { body = fetch_url("http://" + slow.authority() + "/"); });
    // curl stores the cookie as soon as it has read the head.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    const auto stored = [] {
        const auto all = CookieStore::instance().list();
        return std::any_of(all.begin(), all.end(),
                           [](const Cookie& c) { return c.name == "inflight"; });
    };
    while (!stored() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(stored());
    CookieStore::instance().add(cookie_for("127.0.0.1", "from_page", "p"));
    release = true;
    download.join();

    EXPECT_EQ(body, "firstend");
    const std::lock_guard lock(mutex);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].first, cookie_for("127.0.0.1", "inflight", "1"));
    EXPECT_EQ(heard[0].second, CookieChange::set);
}

// Handing over the store when listening starts, then only news: nothing is heard twice.
TEST_F(Cookies, ListenerStartsWithTheStoreAndHearsOnlyLaterChanges) {
    fetch_url(url("/set?before=1"));
    std::vector<Cookie> heard;
    const std::vector<Cookie> handed = CookieStore::instance().set_listener(
        [&heard](const Cookie& cookie, CookieChange) { heard.push_back(cookie); });
    EXPECT_EQ(handed, std::vector<Cookie>{cookie_for("127.0.0.1", "before", "1")});
    fetch_url(url("/set?before=1"));
    fetch_url(url("/set?after=2"));
    EXPECT_EQ(heard, std::vector<Cookie>{cookie_for("127.0.0.1", "after", "2")});
}

struct AddedCase {
    const char* name;
    Cookie cookie;
    const char* echoed; // what /echo receives
};

Cookie make_cookie(std::string domain, std::string path, bool secure, std::string name) {
    Cookie cookie;
    cookie.domain = std::move(domain);
    cookie.path = std::move(path);
    cookie.secure = secure;
    cookie.name = std::move(name);
    cookie.value = "v";
    return cookie;
}

const AddedCase added_cases[] = {
    {"this_host", make_cookie("127.0.0.1", "/", false, "a"), "a=v"},
    {"matching_path", make_cookie("127.0.0.1", "/echo", false, "a"), "a=v"},
    {"other_path", make_cookie("127.0.0.1", "/elsewhere", false, "a"), "none"},
    {"other_host", make_cookie("example.org", "/", false, "a"), "none"},
};

void PrintTo(const AddedCase& c, std::ostream* out) {
    *out << c.name;
}

class AddedCookie : public Cookies, public ::testing::WithParamInterface<AddedCase> {};

TEST_P(AddedCookie, IsSentWhereItMatches) {
    CookieStore::instance().add(GetParam().cookie);
    EXPECT_EQ(fetch_url(url("/echo")), GetParam().echoed);
}

INSTANTIATE_TEST_SUITE_P(Cookies, AddedCookie, ::testing::ValuesIn(added_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(Cookies, ListGivesBackWhatWasAddedFieldForField) {
    Cookie session = cookie_for("127.0.0.1", "plain", "1");
    Cookie lasting = cookie_for("example.org", "lasting", "two words");
    lasting.include_subdomains = true;
    lasting.path = "/deep/path";
    lasting.secure = true;
    lasting.http_only = true;
    lasting.expires = 4'102'444'800; // 2100-01-01
    Cookie empty_value = cookie_for("stream.example.com", "flag", "");

    for (const Cookie& cookie : {session, lasting, empty_value}) {
        CookieStore::instance().add(cookie);
    }
    std::vector<Cookie> listed = CookieStore::instance().list();
    const auto by_name = [](const Cookie& a, const Cookie& b) { return a.name < b.name; };
    std::sort(listed.begin(), listed.end(), by_name);
    std::vector<Cookie> expected = {session, lasting, empty_value};
    std::sort(expected.begin(), expected.end(), by_name);
    EXPECT_EQ(listed, expected);

    // The same domain, path and name replaces.
    session.value = "replaced";
    CookieStore::instance().add(session);
    EXPECT_EQ(CookieStore::instance().list().size(), 3u);
    EXPECT_EQ(fetch_url(url("/echo")), "plain=replaced");

    testing_support::forget_fetch_cookies();
    EXPECT_TRUE(CookieStore::instance().list().empty());
    EXPECT_EQ(fetch_url(url("/echo")), "none");
}

TEST_F(Cookies, FieldsThatWouldBreakTheStoreAreNotAdded) {
    for (const Cookie& cookie :
         {cookie_for("127.0.0.1", "a\tb", "v"), cookie_for("127.0.0.1", "a", "v\r\nX: y"),
          cookie_for("", "a", "v"), cookie_for("127.0.0.1", "", "v")}) {
        CookieStore::instance().add(cookie);
    }
    EXPECT_TRUE(CookieStore::instance().list().empty());
}

// Many threads fetching at once through one store; run under ThreadSanitizer as well.
TEST_F(FetchTest, ManyThreadsShareOneCookieStore) {
    httplib::Server server;
    server.Get("/c", [](const httplib::Request& request, httplib::Response& response) {
        const std::string thread = request.get_param_value("t");
        const std::string round = request.get_param_value("i");
        response.set_header("Set-Cookie", "t" + thread + "=" + round + "; Path=/");
        response.set_content(request.get_header_value("Cookie"), "text/plain");
    });
    // This cpp-httplib listens with a backlog of 5: the kernel drops some of eight
    // simultaneous connection attempts and the client retries them a second later.
    FetchLimits limits = fetch_limits();
    limits.connect_timeout = 10s;
    testing_support::FetchLimitsAccess::set(limits);
    const ServerThread running(server);
    ASSERT_TRUE(running.running());
    const std::string base = "http://" + running.authority() + "/c?t=";
    std::atomic<int> heard{0};
    CookieStore::instance().set_listener([&heard](const Cookie&, CookieChange) { ++heard; });

    constexpr int threads = 8;
    constexpr int rounds = 20;
    std::vector<std::vector<std::string>> failures(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < rounds; ++i) {
                const std::string body =
                    fetch_url(base + std::to_string(t) + "&i=" + std::to_string(i));
                // Each thread must find its own cookie from its previous round.
                const std::string own = "t" + std::to_string(t) + "=" + std::to_string(i - 1);
                const bool found = (" " + body + ";").find(" " + own + ";") != std::string::npos;
                if (i > 0 && !found) {
                    failures[static_cast<std::size_t>(t)].push_back(own + " missing in '" + body +
                                                                    "'");
                }
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    for (const auto& failed : failures) {
        EXPECT_TRUE(failed.empty()) << failed.front();
    }
    // Every round changed its thread's cookie, and every change was heard exactly once.
    EXPECT_EQ(heard, threads * rounds);
    const std::vector<Cookie> listed = CookieStore::instance().list();
    EXPECT_EQ(listed.size(), static_cast<std::size_t>(threads));
    for (const Cookie& cookie : listed) {
        EXPECT_EQ(cookie.value, std::to_string(rounds - 1)) << cookie.name;
    }
}

} // namespace
} // namespace zantiv
