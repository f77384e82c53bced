// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages.hpp"

#include "catalog.hpp"
#include "demo_site.hpp"

namespace zantiv::demo {

namespace {

// Shared stylesheet that page() inserts into every head it builds; player_page and hostile_page
// carry their own markup and do not use it.
constexpr const char* common_style = R"(<style>
body { margin: 0; font-family: "Noto Sans CJK SC", sans-serif; background: #f3f4f6; color: #222; }
main { max-width: 760px; margin: 24px auto; background: #fff; padding: 16px 24px;
       border-radius: 6px; box-shadow: 0 1px 3px rgba(0,0,0,.15); }
h1 { font-size: 20px; }
code { background: #eef; padding: 1px 4px; }
a { color: #1d4ed8; }
</style>
)";

// Only the title is escaped here; the body goes in as it is, so each caller must escape the values
// it puts into the body.
std::string page(const std::string& title, const std::string& body) {
    return "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
           html_escape(title) + "</title>\n" + common_style + "</head>\n<body>\n<main>\n" + body +
           "</main>\n</body>\n</html>\n";
}

} // namespace

// The mode name is escaped, while base and directory_path are inserted as they are because they
// come from the site itself. The directory link is absolute, and the mode and fault links are
// relative to the current host.
std::string index_page(const std::string& base, const std::string& mode_name) {
    std::string body = "<h1>演示直播站</h1>\n<p>目录页模式：<code>" + html_escape(mode_name) +
                       "</code></p>\n<ul>\n";
    body += "<li><a href=\"" + base + std::string(directory_path) + "\">热门直播目录</a></li>\n";
    body += "<li><a "
            "href=\"/hostile\">恶意页面（弹窗测试）</a></li>\n</ul>\n<h2>目录页模式</h2>\n<ul>\n";
    // One link per entry of all_directory_modes, so a new mode appears here without any edit; the
    // names are not escaped.
    for (const DirectoryMode mode : all_directory_modes()) {
        const std::string name(directory_mode_name(mode));
        body += "<li><a href=\"/mode/" + name + "\">" + name + "</a></li>\n";
    }
    body += "</ul>\n<h2>故障地址</h2>\n<ul>\n";
    // This literal list matches the one main.cpp prints at startup, so adding a fault path means
    // editing both lists.
    for (const char* fault : {"drip", "reset", "endless", "redirect-loop", "redirect-file", "500",
                              "bomb.jpg", "bomb.gif", "truncated.jpg", "truncated.gif"}) {
        body += "<li><a href=\"/fault/" + std::string(fault) + "\">/fault/" + fault + "</a></li>\n";
    }
    body += "</ul>\n";
    return page("演示直播站", body);
}

// page() escapes the title itself, so mode_name is passed to it raw and escaped only where it goes
// into the body.
std::string mode_page(const std::string& base, const std::string& mode_name) {
    return page("目录页模式：" + mode_name,
                "<h1>目录页模式已切换</h1>\n<p>现在的模式：<code>" + html_escape(mode_name) +
                    "</code></p>\n<p><a href=\"" + base + std::string(directory_path) +
                    "\">打开目录页</a> · <a href=\"/\">返回首页</a></p>\n");
}

// The player address is escaped because it sits in an href and its query holds '&': subSid=1&type
// becomes subSid=1&amp;type in the markup, which the browser turns back into the same address.
std::string channel_page(const std::string& title, const std::string& player_address) {
    return page("直播间 - " + title, "<h1>" + html_escape(title) +
                                         "</h1>\n<p>欢迎来到直播间。<a href=\"" +
                                         html_escape(player_address) + "\">打开播放器</a></p>\n");
}

// The title is escaped once and used in both the title element and the bar. The browser plays the
// first source it supports, so WebM comes before MP4, and the cookie flag shows as the text yes or
// no in the #cookie span.
std::string player_page(const std::string& title, const std::string& channel,
                        const std::string& sub_channel, bool cookie_arrived) {
    const std::string escaped = html_escape(title);
    std::string html = R"(<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<title>)" + escaped + R"(</title>
<style>
html, body { margin: 0; height: 100%; background: #000; color: #eee; overflow: hidden;
             font-family: "Noto Sans CJK SC", sans-serif; }
.stage { position: absolute; inset: 0 0 48px 0; }
video { width: 100%; height: 100%; display: block; background: #000; }
.badge { position: absolute; left: 12px; top: 12px; background: #dc2626; color: #fff;
         padding: 2px 10px; border-radius: 3px; animation: pulse 1s ease-in-out infinite alternate; }
@keyframes pulse { from { opacity: 1; } to { opacity: .35; } }
.bar { position: absolute; left: 0; right: 0; bottom: 0; height: 48px; background: #111;
       display: flex; align-items: center; gap: 24px; padding: 0 16px; font-size: 14px; }
.bar h1 { font-size: 16px; margin: 0; font-weight: normal; }
.bar button { margin-left: auto; flex: none; white-space: nowrap; }
#cookie { color: #9ca3af; }
</style>
</head>
<body>
<div class="stage">
<video id="live" autoplay loop playsinline>
<source src="/clip/demo.webm" type='video/webm; codecs="vp8, opus"'>
<source src="/clip/demo.mp4" type='video/mp4; codecs="avc1.42E01E, mp4a.40.2"'>
</video>
<div class="badge">LIVE 直播中</div></div>
<div class="bar"><h1>)" +
                       escaped + R"(</h1><span>频道 )" + html_escape(channel) + " / " +
                       html_escape(sub_channel) + R"(</span><span id="cookie">cookie: )" +
                       (cookie_arrived ? "yes" : "no") +
                       R"(</span><button id="fullscreen">全屏</button></div>
<script>
document.getElementById('fullscreen').addEventListener('click', function () {
  if (document.fullscreenElement) document.exitFullscreen();
  else document.getElementById('live').requestFullscreen();
});
</script>
</body>
</html>
)";
    return html;
}

// Each attempt is recorded by name, with a trailing '!' when it threw. The log paragraph and the
// document title change only after every attempt has run, so a client can wait for the title
// 'hostile: done'.
std::string hostile_page() {
    return R"(<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<title>hostile</title>
</head>
<body>
<h1>This page tries to reach out of the browser</h1>
<a id="mail" href="mailto:someone@example.com">mail</a>
<a id="file" href="file:///etc/passwd">file</a>
<input id="picker" type="file">
<input id="colour" type="color">
<p id="log">running</p>
<script>
window.addEventListener('load', function () {
  var tried = [];
  function attempt(name, action) {
    try { action(); tried.push(name); } catch (e) { tried.push(name + '!'); }
  }
  attempt('alert', function () { alert('alert from the page'); });
  attempt('confirm', function () { confirm('confirm from the page?'); });
  attempt('prompt', function () { prompt('prompt from the page?', 'x'); });
  attempt('open', function () { window.open('/hostile?popup=1', '_blank'); });
  attempt('mailto', function () { document.getElementById('mail').click(); });
  attempt('file', function () { document.getElementById('file').click(); });
  attempt('picker', function () { document.getElementById('picker').click(); });
  attempt('colour', function () { document.getElementById('colour').click(); });
  document.getElementById('log').textContent = tried.join(' ');
  document.title = 'hostile: done';
});
</script>
</body>
</html>
)";
}

// The status and message appear in both the title and the heading; page() escapes the title, and
// the message is escaped here for the body.
std::string error_page(int status, const std::string& message) {
    return page(
        std::to_string(status) + " " + message,
        "<h1>" + std::to_string(status) + " " + html_escape(message) +
            "</h1>\n<p>服务器出错了，请稍后再试。</p>\n<p><a href=\"/\">返回首页</a></p>\n");
}

} // namespace zantiv::demo
