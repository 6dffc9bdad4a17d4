/*
 * Carries out replaceAll: each Move is placed in turn by place, which either moves the source
 * straight onto a missing target or moves it beside the target as an "incoming" sibling and swaps
 * the two. Each placement that succeeded is recorded as a Done, so that a later failure can be
 * unwound newest first by undo. When every move succeeded, the set-aside old files are deleted.
 * Sibling names start with a dot and sit in the target's own folder, so renames between them stay
 * on one file system.
 */
#include "Brimtone/Plugins/PlacementSwap.hpp"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace brimtone::PlacementSwap {

namespace fs = std::filesystem;

namespace {

// One finished placement, holding enough for undo to restore the target: delete it when aside is
// empty, or put aside back.
struct Done {
    fs::path target;
    fs::path aside;  // the replaced files, or empty when the target was new
};

// Wraps errno as it stands, so it must be called straight after the failing system call, before
// anything else can change errno.
std::error_code lastError() { return {errno, std::generic_category()}; }

// True for anything at the path, a dangling symlink included, since symlink_status does not follow
// the link; a status that cannot be read (none) counts as absent.
bool present(const fs::path& path) {
    std::error_code ignored;
    return fs::symlink_status(path, ignored).type() != fs::file_type::not_found &&
           fs::symlink_status(path, ignored).type() != fs::file_type::none;
}

// A sibling of `target` that nothing else uses, in the same folder so that
// renames between them stay on one file system.
fs::path sibling(const fs::path& target, const char* role) {
    // Tries .NAME.ROLE0, .NAME.ROLE1 and so on until one is free; e.g. target "Foo.vst3" with role
    // "incoming" first tries ".Foo.vst3.incoming0".
    for (int n = 0;; ++n) {
        std::string name = ".";
        name.append(target.filename().string()).append(".").append(role).append(std::to_string(n));
        fs::path candidate = target.parent_path() / name;
        if (!present(candidate)) return candidate;
    }
}

// Moves `from` to `to` (which must not exist), copying across file systems.
std::error_code moveAcross(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::rename(from, to, error);
    // rename fails with cross_device_link only when the two paths lie on different file systems;
    // any other result, success included, is returned as it is.
    if (error != std::errc::cross_device_link) return error;
    error.clear();
    // copy_symlinks keeps links as links instead of copying what they point to.
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    if (error) {
        std::error_code ignored;
        // A partial copy is removed so that `to` is absent again, as the caller expects after a
        // failure.
        fs::remove_all(to, ignored);
        return error;
    }
    fs::remove_all(from, error);
    return {};
}

// Puts `incoming` at `target`; what stood there ends up at the returned path.
std::error_code swapIn(const fs::path& incoming, const fs::path& target, fs::path& aside) {
    // RENAME_EXCHANGE swaps both paths in one step, so the target never goes missing; afterwards
    // incoming holds the old files, which is why aside becomes incoming.
    if (::renameat2(AT_FDCWD, incoming.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
        aside = incoming;
        return {};
    }
    // Only these errors mean the kernel or file system lacks exchange; any other failure returns
    // with the target untouched.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return lastError();
    // File systems without exchange: the old files step aside first.
    aside = sibling(target, "previous");
    std::error_code error;
    fs::rename(target, aside, error);
    if (error) return error;
    // Between these two renames the target is briefly missing.
    fs::rename(incoming, target, error);
    if (error) {
        std::error_code ignored;
        // Puts the old files back when the new ones could not move in, so the target is as before.
        fs::rename(aside, target, ignored);
    }
    return error;
}

// Walks the recorded steps newest first, so each target is restored in the reverse order it was
// placed.
void undo(const std::vector<Done>& done) {
    for (auto step = done.rbegin(); step != done.rend(); ++step) {
        std::error_code ignored;
        if (step->aside.empty()) {
            fs::remove_all(step->target, ignored);
        } else if (::renameat2(AT_FDCWD, step->aside.c_str(), AT_FDCWD, step->target.c_str(), RENAME_EXCHANGE) == 0) {
            fs::remove_all(step->aside, ignored);
        } else {
            // Without exchange: the new files are deleted first, then the old ones are moved back.
            fs::remove_all(step->target, ignored);
            fs::rename(step->aside, step->target, ignored);
        }
    }
}

// Creates missing parent folders first. A missing target gets the source moved straight onto it
// and is recorded with an empty aside. An existing target gets the source moved beside it and
// swapped in; if the swap fails, that incoming copy is deleted.
std::error_code place(const Move& move, std::vector<Done>& done) {
    fs::path source = move.source.toStdString();
    fs::path target = move.target.toStdString();
    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    if (error) return error;
    if (!present(target)) {
        error = moveAcross(source, target);
        if (!error) done.push_back({target, {}});
        return error;
    }
    fs::path incoming = sibling(target, "incoming");
    if ((error = moveAcross(source, incoming))) return error;
    fs::path aside;
    if ((error = swapIn(incoming, target, aside))) {
        std::error_code ignored;
        fs::remove_all(incoming, ignored);
        return error;
    }
    done.push_back({target, aside});
    return {};
}

}  // namespace

// Stops at the first failing move and undoes every earlier one, returning the error_code's text.
// Only after all moves succeeded are the aside copies deleted, so until then each replaced target
// can still be restored.
std::optional<QString> replaceAll(const std::vector<Move>& moves) {
    std::vector<Done> done;
    for (const Move& step : moves) {
        if (std::error_code error = place(step, done)) {
            undo(done);
            return QString::fromStdString(error.message());
        }
    }
    for (const Done& step : done) {
        std::error_code ignored;
        if (!step.aside.empty()) fs::remove_all(step.aside, ignored);
    }
    return std::nullopt;
}

}  // namespace brimtone::PlacementSwap
