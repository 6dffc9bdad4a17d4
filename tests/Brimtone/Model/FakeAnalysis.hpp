#pragma once
// A decoder and analyser for the library's tests: each file's outcome is
// scripted by its name, nothing is decoded, and analyses can be held at the
// decoder or at the analyser until the test lets them go. Like the real
// analyser, a held analysis gives up (returns nothing) once asked to stop.

#include "Brimtone/Model/Eventually.hpp"
#include "Brimtone/Model/Library.hpp"

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <stop_token>
#include <string>
#include <variant>

namespace brimtone::test {

class FakeAnalysis {
public:
    enum class HoldAt { nowhere, decoder, analyser };

    // The outcome for a file name; other files analyse to `fallback`, with
    // `analysisTime` set to the ordinal of the analyser call (1, 2, ...).
    void script(const std::string& name, std::variant<AnalysisResult, DecodeError> outcome) {
        std::lock_guard guard(lock_);
        scripts_[name] = std::move(outcome);
    }
    // The analyser runs out of memory on this file.
    void exhaustMemoryOn(const std::string& name) {
        std::lock_guard guard(lock_);
        exhausting_.insert(name);
    }

    // The decoder refuses this file as too long for the memory at hand.
    void refuseAsTooLong(const std::string& name) {
        std::lock_guard guard(lock_);
        tooLong_.insert(name);
    }

    void hold(HoldAt where) {
        std::lock_guard guard(lock_);
        holdAt_ = where;
    }
    // Lets the n-th call that was held (counting from 1) go on.
    void release(int ticket) {
        std::lock_guard guard(lock_);
        released_.insert(ticket);
        changed_.notify_all();
    }
    // Lets the held call for the file go on (one, when several wait).
    void release(const std::string& name) {
        std::lock_guard guard(lock_);
        releasedNames_.insert(name);
        changed_.notify_all();
    }
    // Lets every held call go on and holds no more.
    void releaseAll() {
        std::lock_guard guard(lock_);
        holdAt_ = HoldAt::nowhere;
        changed_.notify_all();
    }

    // Calls waiting now.
    int held() const {
        std::lock_guard guard(lock_);
        return held_;
    }
    // Held analyses that gave up because they were asked to stop.
    int stopped() const {
        std::lock_guard guard(lock_);
        return stopped_;
    }
    int decoderCalls(const std::string& name) const { return count(decodes_, name); }
    int analyserCalls(const std::string& name) const { return count(analyses_, name); }

    Library::Analysis analysis() {
        return {[this](const std::filesystem::path& file, MemoryBudget::Reservation&, std::stop_token) {
                    return decode(file);
                },
                [this](const DecodedAudio&, const AnalysisOptions&, std::stop_token stop) { return analyse(stop); }};
    }

    // A result the engine could have made: the cache serves no other.
    AnalysisResult fallback = [] {
        AnalysisResult result;
        result.sampleRate = 44100;
        result.channelCount = 2;
        return result;
    }();

private:
    Expected<DecodedAudio, AudioDecoder::Failure> decode(const std::filesystem::path& file) {
        const std::string name = file.filename().string();
        currentFile() = name;
        std::unique_lock guard(lock_);
        ++decodes_[name];
        wait(guard, HoldAt::decoder, name);
        if (const auto found = scripts_.find(name); found != scripts_.end())
            if (const auto* error = std::get_if<DecodeError>(&found->second)) return AudioDecoder::Failure(*error);
        if (tooLong_.count(name)) return AudioDecoder::Failure(ResourceError::tooLong(40'000'000'000, 8'000'000'000));
        return DecodedAudio{};
    }

    std::optional<AnalysisResult> analyse(std::stop_token stop) {
        const std::string name = currentFile();
        std::unique_lock guard(lock_);
        const int ordinal = ++analyserCalls_;
        ++analyses_[name];
        if (!wait(guard, HoldAt::analyser, name, stop)) {
            ++stopped_;
            return std::nullopt;
        }
        if (exhausting_.count(name)) throw std::bad_alloc();
        if (const auto found = scripts_.find(name); found != scripts_.end())
            return std::get<AnalysisResult>(found->second);
        AnalysisResult result = fallback;
        result.analysisTime = ordinal;
        return result;
    }

    // False when the stop came first.
    bool wait(std::unique_lock<std::mutex>& guard, HoldAt where, const std::string& name, std::stop_token stop = {}) {
        if (holdAt_ != where) return true;
        const int ticket = ++tickets_;
        ++held_;
        const bool released = changed_.wait(guard, stop, [&] {
            if (holdAt_ != where || released_.count(ticket)) return true;
            const auto byName = releasedNames_.find(name);
            if (byName == releasedNames_.end()) return false;
            releasedNames_.erase(byName);
            return true;
        });
        --held_;
        return released;
    }

    int count(const std::map<std::string, int>& calls, const std::string& name) const {
        std::lock_guard guard(lock_);
        const auto found = calls.find(name);
        return found == calls.end() ? 0 : found->second;
    }

    // The decoder and the analyser of one job run on one thread.
    static std::string& currentFile() {
        thread_local std::string name;
        return name;
    }

    mutable std::mutex lock_;
    std::condition_variable_any changed_;
    std::map<std::string, std::variant<AnalysisResult, DecodeError>> scripts_;
    std::set<std::string> exhausting_, tooLong_;
    std::set<int> released_;
    std::multiset<std::string> releasedNames_;
    std::map<std::string, int> decodes_, analyses_;
    HoldAt holdAt_ = HoldAt::nowhere;
    int held_ = 0;
    int tickets_ = 0;
    int analyserCalls_ = 0;
    int stopped_ = 0;
};

}  // namespace brimtone::test
