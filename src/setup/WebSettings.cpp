/*
 * Builds the web settings from web.conf in the given folder and then from environment variables,
 * and checks that a service has what it needs. The file holds one "name = value" per line. Each
 * VONDREL_<NAME> variable that is present is applied afterwards, so it wins over the file.
 * CheckWebSettings returns an empty string when the service can be used, and otherwise a message
 * naming the setting and where to write it.
 */
#include "setup/WebSettings.h"

#include <cstdlib>
#include <string_view>

#include "platform/Files.h"

namespace vondrel::web {

namespace {

std::string Trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return std::string(s);
}

std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Only 1 to 6 decimal digits are accepted, so std::stol cannot throw or overflow here. Zero, a
// sign, spaces or "1e3" leave the current value as it was: "30" sets 30, while "0" and "-5" change
// nothing.
void SetSeconds(long& target, const std::string& text) {
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos) return;
    const long v = std::stol(text);
    if (v > 0) target = v;
}

// Names not listed are ignored. A later line or variable with the same name replaces the earlier
// value, except that a seconds value that SetSeconds rejects keeps the earlier one.
void Set(WebSettings& s, const std::string& name, const std::string& value) {
    if (name == "annotation_host") s.annotation_host = value;
    else if (name == "annotation_page_host") s.annotation_page_host = value;
    else if (name == "chat_host") s.chat_host = value;
    else if (name == "chat_key") s.chat_key = value;
    else if (name == "ca_file") s.ca_file = value;
    else if (name == "connect_to") s.connect_to = value;
    else if (name == "connect_timeout_s") SetSeconds(s.connect_timeout_s, value);
    else if (name == "timeout_s") SetSeconds(s.timeout_s, value);
}

// The names looked up as environment variables, each upper-cased behind VONDREL_: "chat_key" is
// read from VONDREL_CHAT_KEY.
constexpr const char* kNames[] = {"annotation_host", "annotation_page_host", "chat_host", "chat_key",
                                  "ca_file",         "connect_to",           "connect_timeout_s", "timeout_s"};

std::string Missing(const std::string& name) {
    return "The web setting " + name + " is not set. Write \"" + name +
           " = ...\" in web.conf in the program folder, or set the variable VONDREL_" + Upper(name) + ".";
}

std::string Invalid(const std::string& name) {
    return "The web setting " + name + " is not valid. Correct it in web.conf in the program folder, or in the "
           "variable VONDREL_" + Upper(name) + ".";
}

bool HostUsable(const std::string& host) {
    for (unsigned char c : host)
        if (c == '/' || c == '@' || c == ' ' || c < 32 || c == 127) return false;
    return true;
}

// Only letters, digits, '-' and '_' pass. An empty key also passes, so the caller checks for an
// empty key first.
bool KeyUsable(const std::string& key) {
    for (unsigned char c : key)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
    return true;
}

std::string CheckHost(const std::string& name, const std::string& host) {
    if (host.empty()) return Missing(name);
    return HostUsable(host) ? "" : Invalid(name);
}

}  // namespace

std::optional<std::string> ProcessEnv(const std::string& name) {
    if (const char* v = std::getenv(name.c_str())) return std::string(v);
    return std::nullopt;
}

// Lines are split on '\n' and trimmed, which drops the '\r' of CRLF files. Blank lines, '#' lines
// and lines without '=' are skipped. The split is at the first '=', so "chat_host = a=b" gives the
// value "a=b".
WebSettings LoadWebSettings(const std::string& folder, const EnvLookup& env) {
    WebSettings s;
    // A file that cannot be read (missing, or no regular file) sets nothing.
    const std::string text = platform::ReadBinaryFile(folder + "/web.conf").value_or("");
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string t = Trim(std::string_view(text).substr(at, end - at));
        // After the last line this can point one past the end of the text, which simply ends the
        // loop.
        at = end + 1;
        if (t.empty() || t[0] == '#') continue;
        const size_t eq = t.find('=');
        if (eq == std::string::npos) continue;
        Set(s, Trim(std::string_view(t).substr(0, eq)), Trim(std::string_view(t).substr(eq + 1)));
    }
    for (const char* name : kNames)
        if (auto v = env("VONDREL_" + Upper(name))) Set(s, name, Trim(*v));
    return s;
}

// For Chat the host is checked before the key, so only the first problem is reported.
std::string CheckWebSettings(const WebSettings& s, WebService service) {
    switch (service) {
        case WebService::AnnotationSearch: return CheckHost("annotation_host", s.annotation_host);
        case WebService::AnnotationPage: return CheckHost("annotation_page_host", s.annotation_page_host);
        case WebService::Chat:
            if (std::string e = CheckHost("chat_host", s.chat_host); !e.empty()) return e;
            if (s.chat_key.empty()) return Missing("chat_key");
            return KeyUsable(s.chat_key) ? "" : Invalid("chat_key");
    }
    return "";
}

}  // namespace vondrel::web
