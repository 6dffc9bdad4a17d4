#pragma once
// Hides who the user is in texts that leave this computer: the home folder
// becomes "~", and a path component equal to the account name (as in
// /home/<name>, /media/<name>, /run/media/<name>) becomes "USER".

#include <string>
#include <string_view>

namespace brimtone {

struct PathMask {
    std::string home;     // the home folder, without a trailing "/"
    std::string account;  // the login name

    // The running user's home folder and login name.
    static PathMask current();

    std::string apply(std::string_view text) const;
};

// Replaces every occurrence of `what` in `text` by `with`.
std::string replaceAll(std::string_view text, std::string_view what, std::string_view with);

// At most `count` code points of UTF-8 text; never cuts inside a sequence.
std::string prefixCodePoints(std::string_view text, std::size_t count);

}  // namespace brimtone
