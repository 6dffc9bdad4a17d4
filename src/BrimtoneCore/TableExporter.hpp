#pragma once
// The readings of analysed files as one text table, comma- or tab-separated:
// a fixed header of 26 columns, one row per file, every line ending in CR LF.
// Numbers are plain (C locale, hyphen-minus); callers write the text as UTF-8
// without a byte-order mark.

#include "BrimtoneCore/AnalyzedFile.hpp"
#include "BrimtoneCore/DeliverySpec.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimtone::TableExporter {

enum class Format { csv, tsv };

inline constexpr std::size_t columnCount = 26;

const std::array<std::string_view, columnCount>& header();

// The "Delivery" column is filled only when a delivery specification is given.
std::string exportTable(const std::vector<AnalyzedFile>& files, Format format,
                        const std::optional<DeliverySpec>& spec = std::nullopt);

// One cell made safe for the format. First, bytes that are not UTF-8 (a Linux
// file name may hold any) become U+FFFD, so the table is always valid UTF-8.
// CSV: an apostrophe before a text a spreadsheet would take for a formula,
// then quotes where a separator, quote or line break needs them. TSV: tabs and
// line breaks become spaces.
std::string escape(std::string_view cell, Format format);

}  // namespace brimtone::TableExporter
