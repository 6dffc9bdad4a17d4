#pragma once
// A file with its result: the unit of export, tagging and reports.

#include "BrimtoneCore/AnalysisResult.hpp"

#include <filesystem>

namespace brimtone {

struct AnalyzedFile {
    std::filesystem::path url;
    AnalysisResult result;  // as the caller wants it shown (tempo already scaled by the track's factor)

    friend bool operator==(const AnalyzedFile&, const AnalyzedFile&) = default;
};

}  // namespace brimtone
