#pragma once
// Hides who the user is in texts that leave this computer: the home folder
// becomes "~", and a path component equal to the account name (as in
// /home/<name>, /media/<name>, /run/media/<name>) or the name before "@" (as
// in <name>@host) becomes "USER". Each is found however a path spells it:
// composed or decomposed, and percent-encoded as in a file URL.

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

}  // namespace brimtone
