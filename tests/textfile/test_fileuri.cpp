#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "textfile/fileuri.h"

using namespace velloran;

namespace {

struct UriCase {
    std::string uri;
    std::optional<std::string> name;  // nullopt: names no local file
};

}  // namespace

TEST(FileUri, OneUriToItsExactBytes) {
    const UriCase cases[] = {
        {"file:///home/u/a.txt", "/home/u/a.txt"},
        {"file://localhost/home/u/a.txt", "/home/u/a.txt"},
        {"FILE://LocalHost/a", "/a"},
        {"file:/home/u/a.txt", "/home/u/a.txt"},
        {"file:///", "/"},
        // Every byte from %01 to %FF, either case of hex digit.
        {"file:///t/euc_%B4%C1%BB%FA.txt", "/t/euc_\xb4\xc1\xbb\xfa.txt"},
        {"file:///t/sjis_%8a%bf%8e%9a.txt", "/t/sjis_\x8a\xbf\x8e\x9a.txt"},
        {"file:///t/sjis5c_%95%5C.txt", "/t/sjis5c_\x95\x5c.txt"},
        {"file:///t/utf8_%E6%BC%A2.txt", "/t/utf8_\xe6\xbc\xa2.txt"},
        {"file:///%01%7F%80%FF", "/\x01\x7f\x80\xff"},
        {"file:///a%20b%25c%2Fd", "/a b%c/d"},
        // Raw bytes that a sloppy source leaves unescaped pass as they are.
        {"file:///raw_\x8a\xbf.txt", "/raw_\x8a\xbf.txt"},
        // A query or fragment is not part of the name; escaped, they are.
        {"file:///a.txt?x=1", "/a.txt"},
        {"file:///a.txt#top", "/a.txt"},
        {"file:///a%3F%23.txt", "/a?#.txt"},
        // No name: %00, broken escapes, other hosts, other schemes, no path.
        {"file:///a%00b", std::nullopt},
        {"file:///a%0", std::nullopt},
        {"file:///a%", std::nullopt},
        {"file:///a%zz", std::nullopt},
        {"file:///a%4", std::nullopt},
        {"file://otherhost/a.txt", std::nullopt},
        {"file://localhost.example/a.txt", std::nullopt},
        {"file://localhost", std::nullopt},
        {"file:relative.txt", std::nullopt},
        {"file:", std::nullopt},
        {"http://localhost/a.txt", std::nullopt},
        {"smb://server/share/a.txt", std::nullopt},
        {"/home/u/a.txt", std::nullopt},
        {"fil:///a", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileNameFromUri(c.uri), c.name) << c.uri;
    }
}

TEST(FileUri, ListKeepsOrderAndPassesOverWhatIsNoLocalFile) {
    struct ListCase {
        std::string list;
        std::vector<std::string> names;
    };
    const ListCase cases[] = {
        {"", {}},
        {"file:///a\r\nfile:///b\r\n", {"/a", "/b"}},
        {"file:///a\nfile:///b", {"/a", "/b"}},
        {"# comment\r\nfile:///a\r\n\r\nhttp://x/y\r\nfile:///%00\r\nfile:///%8a%bf\r\n",
         {"/a", "/\x8a\xbf"}},
        {"file:///b\r\nfile:///a\r\nfile:///b", {"/b", "/a", "/b"}},
        {"\r\n\r\n", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileNamesFromUriList(c.list), c.names) << c.list;
    }
}
