// Credentials from a netrc file ("machine HOST login USER password SECRET",
// a "default" entry for any host, "macdef" blocks skipped), for every HTTP
// backend. The file is outside data: at most 64 KiB are read and every token
// is bounded.
#pragma once

#include <string>
#include <vector>

namespace tv::platform {

struct NetrcEntry {
    std::string login, password;
};

// The entry for host in text (the default entry when no machine matches).
// False when neither exists.
bool findNetrcEntry(const std::string& text, const std::string& host, NetrcEntry& out);

// The host of an http(s) URL ("" when it has none).
std::string urlHost(const std::string& url);

// The URL as it may be shown: a user name and password in it are left out
// ("http://user:secret@host/x" gives "http://host/x").
std::string urlWithoutCredentials(const std::string& url);

// Credentials for the host of url from a netrc file: the one at path, or the
// user's own (userNetrcFiles) when path is empty. A file that users other
// than its owner may read is not used: refused then names it and says why.
// False when no usable file has an entry for the host (or a default one).
bool netrcCredentials(const std::string& path, const std::string& url, NetrcEntry& out, std::string* refused);

// The backends: the user's own netrc files in the order they are tried
// (~/.netrc; on Windows _netrc or .netrc in %HOME% or %USERPROFILE%), and
// whether others may read a file (false where the system cannot tell).
std::vector<std::string> userNetrcFiles();
bool readableByOthers(const std::string& path);

}  // namespace tv::platform
