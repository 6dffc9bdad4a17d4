/*
 * Checks ResultFormatting's display texts against exact strings. It runs once under the process
 * locale and once under a German one, where the same table must hold. The display formatters use
 * the Unicode minus, infinity, em dash and cent sign, while fixed keeps printf's ASCII output.
 */
#include "BrimtoneCore/ResultFormatting.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>

#include "Support/TestFiles.hpp"

namespace brimtone {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

struct TextCase {
    const char* name;
    std::string actual;
    const char* expected;
};

// The table is built inside the call, so every formatter runs under whatever locale is in force
// when checkAll is called.
void checkAll() {
    using namespace ResultFormatting;
    // Ties round to even (3.25 to 3.2). A value that rounds to zero gets no plus sign (0.04 to
    // 0.0). Durations round to whole seconds before a form is chosen, so 3599.5 becomes 3600 and
    // prints 1:00:00.
    const TextCase cases[] = {
        {"decibels -14.04", decibels(-14.04), "\u221214.0"},
        {"decibels -0.04 keeps the sign", decibels(-0.04), "\u22120.0"},
        {"decibels 0", decibels(0.0), "0.0"},
        {"decibels 3.25 ties to even", decibels(3.25), "3.2"},
        {"decibels none", decibels(std::nullopt), "\u2212\u221e"},
        {"decibels -inf", decibels(-inf), "\u2212\u221e"},
        {"decibels +inf is no silence", decibels(inf), "+\u221e"},
        {"decibels nan claims no level", decibels(nan), "\u2014"},
        {"signed 0.04", signedDecibels(0.04), "0.0"},
        {"signed 0.05", signedDecibels(0.05), "+0.1"},
        {"signed 1", signedDecibels(1.0), "+1.0"},
        {"signed -1", signedDecibels(-1.0), "\u22121.0"},
        {"signed 0", signedDecibels(0.0), "0.0"},
        {"signed none", signedDecibels(std::nullopt), "\u2212\u221e"},
        {"signed -inf", signedDecibels(-inf), "\u2212\u221e"},
        {"signed +inf is no silence", signedDecibels(inf), "+\u221e"},
        {"signed nan claims no level", signedDecibels(nan), "\u2014"},
        {"bpm 128", bpm(128), "128.00"},
        {"bpm 97.456", bpm(97.456), "97.46"},
        {"duration 0", duration(0), "0:00"},
        {"duration 59.5", duration(59.5), "1:00"},
        {"duration 225", duration(225), "3:45"},
        {"duration hour less 0.6", duration(3600 - 0.6), "59:59"},
        {"duration hour less 0.5", duration(3600 - 0.5), "1:00:00"},
        {"duration 1:02:05", duration(3600 + 125), "1:02:05"},
        {"duration ten hours", duration(36000), "10:00:00"},
        {"cents 12.4", cents(12.4), "+12\u00a2"},
        {"cents 0.4", cents(0.4), "0\u00a2"},
        {"cents -0.4", cents(-0.4), "0\u00a2"},
        {"cents 0.5", cents(0.5), "+1\u00a2"},
        {"cents -0.5", cents(-0.5), "\u22121\u00a2"},
        {"cents -7", cents(-7), "\u22127\u00a2"},
        {"fixed keeps the hyphen-minus", fixed(-14.26, 1), "-14.3"},
        {"fixed -0.4 to no decimals", fixed(-0.4, 0), "-0"},
        {"fixed 2.5 ties to even", fixed(2.5, 0), "2"},
        {"fixed 0.125 ties to even", fixed(0.125, 2), "0.12"},
        {"fixed 1e20 without exponent", fixed(1e20, 0), "100000000000000000000"},
        {"fixed -inf as printf", fixed(-inf, 1), "-inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
}

TEST(ResultFormatting, Texts) { checkAll(); }

// A desktop session sets the process locale from the environment; a German
// one would turn "." into "," in printf. The texts must not change.
TEST(ResultFormatting, TextsUnderAGermanLocale) {
    // The name is copied into a string because the pointer setlocale returns may be overwritten by
    // its next call.
    std::string previous = std::setlocale(LC_ALL, nullptr);
    const char* german = std::setlocale(LC_ALL, "de_DE.UTF-8");
    testing::TempDir localeFolder;
    if (!german) {
        // Not installed here: build it from the system's locale sources.
        std::string command =
            "localedef -i de_DE -f UTF-8 '" + (localeFolder / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
        // LOCPATH is pointed at the built locale only when localedef succeeds, and it is cleared
        // once setlocale has loaded it.
        if (std::system(command.c_str()) == 0) {
            setenv("LOCPATH", localeFolder.path().c_str(), 1);
            german = std::setlocale(LC_ALL, "de_DE.UTF-8");
            unsetenv("LOCPATH");
        }
    }
    if (!german) GTEST_SKIP() << "no de_DE locale on this machine";
    // The probe proves the comma is in force, so checkAll below really runs under the German
    // rules.
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    EXPECT_STREQ(probe, "1,5") << "the locale is in force";
    checkAll();
    // Restores the previous locale so later tests run under it.
    std::setlocale(LC_ALL, previous.c_str());
}

}  // namespace
}  // namespace brimtone
