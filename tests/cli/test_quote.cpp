#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "cli/quote.h"

using velloran::cli::QuoteFileName;

namespace {

// Switches LC_CTYPE for one test and back.
class CtypeLocale {
public:
    explicit CtypeLocale(const char* name) : saved_(std::setlocale(LC_CTYPE, nullptr)) {
        ok_ = std::setlocale(LC_CTYPE, name) != nullptr;
    }
    ~CtypeLocale() { std::setlocale(LC_CTYPE, saved_.c_str()); }
    bool Ok() const { return ok_; }

private:
    std::string saved_;
    bool ok_ = false;
};

struct Case {
    std::string name;
    std::string quoted;  // as cat of GNU coreutils 9.1 shows it in "cat: NAME: ..."
};

}  // namespace

TEST(QuoteFileName, AsTheGnuToolsQuoteNamesInMessages) {
    CtypeLocale locale("C.UTF-8");
    if (!locale.Ok()) GTEST_SKIP() << "no C.UTF-8 locale here";
    const Case cases[] = {
        {"plain.txt", "plain.txt"},
        {"-", "-"},
        {"dir/a-b_c,d+e%f@g]h.txt", "dir/a-b_c,d+e%f@g]h.txt"},
        {"", "''"},
        {"a b", "'a b'"},
        {"a:b", "'a:b'"},  // a colon would blur "NAME: REASON"
        {"a=b", "'a=b'"},
        {"a?b", "'a?b'"},
        {"a\\b", "'a\\b'"},
        {"it's", "\"it's\""},
        {"a'b:c", "\"a'b:c\""},
        {"#it's", "\"#it's\""},
        {"it's $x", "'it'\\''s $x'"},
        {"it's #x", "'it'\\''s #x'"},
        {"#a", "'#a'"},
        {"a#", "a#"},
        {"~", "'~'"},
        {"{", "'{'"},
        {"{}", "{}"},
        {"{a", "{a"},
        {"new\nline.txt", "'new'$'\\n''line.txt'"},
        {"x\x1B.txt", "'x'$'\\033''.txt'"},
        {"a\tb", "'a'$'\\t''b'"},
        {"a\n", "'a'$'\\n'"},
        {"a\x7F", "'a'$'\\177'"},
        {"\xFF", "''$'\\377'"},
        // A printable character of the locale stands as it is; bytes that
        // are none are escaped one by one.
        {"\xE6\xBC\xA2\xE5\xAD\x97 x", "'\xE6\xBC\xA2\xE5\xAD\x97 x'"},
        {"\xE6\xBC\xA2's", "\"\xE6\xBC\xA2's\""},
        {"\xE6\xBC", "''$'\\346\\274'"},
        {"\x8A\xBF.txt", "''$'\\212\\277''.txt'"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QuoteFileName(c.name), c.quoted) << ::testing::PrintToString(c.name);
    }
}

// In the C locale no byte above 0x7F is a printable character.
TEST(QuoteFileName, CLocaleEscapesEveryHighByte) {
    CtypeLocale locale("C");
    ASSERT_TRUE(locale.Ok());
    EXPECT_EQ(QuoteFileName("\xC3\xA9"), "''$'\\303\\251'");
    EXPECT_EQ(QuoteFileName("plain"), "plain");
}
