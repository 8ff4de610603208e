/*
 * Checks IniDocument from three sides: how text is parsed, how lookups and patterns answer, and
 * whether rendered text parses back to the same content. Most of the parsing checks compare a
 * whole Dump, so a surplus section, a missing key or a changed order fails as well as a wrong
 * value. The file tests go through LoadFile with real files in a temporary directory and check
 * that a refused file leaves the earlier content in place.
 */
#include "ini/ini_document.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ini/testing/ini_dump.h"

namespace ini {
namespace {

using Names = std::vector<std::string>;

// Passed as the common section's name; some inputs also write it as a header to reach that section
// explicitly.
constexpr char kCommon[] = "BuiltCommon";

IniDocument Parse(std::string_view text) {
  IniDocument doc(kCommon);
  doc.LoadText(text);
  return doc;
}

using testing::Dump;
using testing::DumpOf;

// Each row expects the common section first, even when it has no keys, because parse creates it
// before reading a line.
TEST(IniDocumentTest, ParsesLines) {
  struct Case {
    const char* what;
    std::string text;
    Dump want;
  };
  // Two rows worth tracing: "a=", "ab" and "[]" have two bytes each, under the minimum of three,
  // so only xy=1 counts. With a byte-order mark the first line does not begin with "[" and holds
  // neither "=" nor a space, so it is skipped and id=1 lands in the common section.
  const Case kCases[] = {
      {"empty", "", {{kCommon, {}}}},
      {"keys before any header", "a=1\nb = 2", {{kCommon, {{"a", "1"}, {"b", "2"}}}}},
      {"comment only as whole line", "k=1 ; word\n# x=1\n;y=2",
       {{kCommon, {{"k", "1 ; word"}}}}},
      {"space separates without =", "key value", {{kCommon, {{"key", "value"}}}}},
      {"tab is no separator", "key\tvalue", {{kCommon, {}}}},
      {"= wins over an earlier space", "two words = v", {{kCommon, {{"two words", "v"}}}}},
      {"value keeps further =", "k=a=b", {{kCommon, {{"k", "a=b"}}}}},
      {"short lines skipped", "a=\nab\n[]\nxy=1", {{kCommon, {{"xy", "1"}}}}},
      {"empty key skipped", " = v\n=vv", {{kCommon, {}}}},
      {"first key wins", "k=1\nk=2", {{kCommon, {{"k", "1"}}}}},
      {"double quotes removed", "k=\"v\"", {{kCommon, {{"k", "v"}}}}},
      {"single quotes keep inner ones", "k='a'b'", {{kCommon, {{"k", "a'b"}}}}},
      {"backticks removed", "k=`x`", {{kCommon, {{"k", "x"}}}}},
      {"unlike quotes kept", "k=\"v'", {{kCommon, {{"k", "\"v'"}}}}},
      {"two quotes are empty", "k=\"\"", {{kCommon, {{"k", ""}}}}},
      {"lone quote kept", "kk=\"", {{kCommon, {{"kk", "\""}}}}},
      {"spaces inside quotes stay", "k=\"  v  \"", {{kCommon, {{"k", "  v  "}}}}},
      {"one pair only", "k=\"\"v\"\"", {{kCommon, {{"k", "\"v\""}}}}},
      {"header selects section", "[s]\nk=1", {{kCommon, {}}, {"s", {{"k", "1"}}}}},
      {"header name trimmed", "[  s  ]\nk=1", {{kCommon, {}}, {"s", {{"k", "1"}}}}},
      {"blank header ignored", "[s]\n[   ]\nk=1", {{kCommon, {}}, {"s", {{"k", "1"}}}}},
      {"repeated header merges", "[s]\na=1\n[t]\nb=2\n[s]\nc=3\na=9",
       {{kCommon, {}}, {"s", {{"a", "1"}, {"c", "3"}}}, {"t", {{"b", "2"}}}}},
      {"header of the common section", "[s]\na=1\n[BuiltCommon]\nb=2",
       {{kCommon, {{"b", "2"}}}, {"s", {{"a", "1"}}}}},
      {"unclosed bracket without separator skipped", "[abc\nk=1", {{kCommon, {{"k", "1"}}}}},
      {"unclosed bracket with = is a key", "[a=b", {{kCommon, {{"[a", "b"}}}}},
      {"header with trailing comment is a key line", "[s]\n[t] ;c",
       {{kCommon, {}}, {"s", {{"[t]", ";c"}}}}},
      {"windows line ends", "[s]\r\nk = v\r\n", {{kCommon, {}}, {"s", {{"k", "v"}}}}},
      {"carriage return alone ends no line", "a=1\rb=2", {{kCommon, {{"a", "1\rb=2"}}}}},
      {"byte-order mark spoils a first header", "\xEF\xBB\xBF[common]\nid=1",
       {{kCommon, {{"id", "1"}}}}},
      {"unicode space trimmed", "\xE3\x80\x80k\xC2\xA0=\xC2\xA0v\xE3\x80\x80",
       {{kCommon, {{"k", "v"}}}}},
      {"section without keys", "[empty]\n[s]\nk=v",
       {{kCommon, {}}, {"empty", {}}, {"s", {{"k", "v"}}}}},
  };
  for (const Case& c : kCases) {
    // Names the row in a failure message, since the rows share one assertion.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.want, DumpOf(Parse(c.text)));
  }
}

// The order is that of the first repetition: k = 00, then a = 3, then b = 5. The a in [t] is new
// to its section and is no repeat, and a = 6 adds nothing because s/a is already listed.
TEST(IniDocumentTest, ListsRepeatedKeysOnce) {
  IniDocument doc("BuiltCommon");
  doc.LoadText("k = 0\nk = 00\n[s]\na = 1\nb = 2\na = 3\n[t]\na = 4\n[s]\nb = 5\na = 6\n");
  using R = IniDocument::Repeat;
  EXPECT_EQ((std::vector<R>{{"BuiltCommon", "k"}, {"s", "a"}, {"s", "b"}}), doc.GetRepeats());
  EXPECT_EQ("1", doc.GetString("s", "a"));
  // A second load starts a fresh list, so repeats from the first text must not linger.
  doc.LoadText("[s]\na = 1\n");
  EXPECT_TRUE(doc.GetRepeats().empty());
}

TEST(IniDocumentTest, LookupsTreatEmptyNameAsCommonAndMissingAsEmpty) {
  // The last header has no line feed after it and must still create its section.
  IniDocument doc = Parse("a=1\n[s]\nb=2\n[empty]");
  EXPECT_EQ("1", doc.GetString("", "a"));
  EXPECT_EQ("1", doc.GetString(kCommon, "a"));
  EXPECT_EQ("2", doc.GetString("s", "b"));
  // The key a exists in the common section, but a lookup in a named section does not fall back to
  // it.
  EXPECT_EQ("", doc.GetString("s", "a"));
  EXPECT_EQ("", doc.GetString("nope", "b"));
  EXPECT_EQ(Names({"a"}), doc.GetNameKeys("", ""));
  EXPECT_EQ(Names{}, doc.GetNameKeys("empty", ""));
  EXPECT_EQ(Names{}, doc.GetNameKeys("nope", ""));
  EXPECT_EQ("a=1\n[s]\nb=2\n[empty]", doc.Data());
}

TEST(IniDocumentTest, FiltersNamesAndKeysByPattern) {
  IniDocument doc = Parse(
      "[common]\n[domain<1>]\n[domain<>]\n[xdomain<2>]\n[Domain<3>]\n[domain<a><b>]\n"
      "[domain<4>x]\n[multi]\nkey1=a\nkey2=b\nother=c");
  struct Case {
    std::string pattern;
    Names want;
  };
  // "domain<>" fails the first pattern because .+ needs a character, and "domain<4>x" fails at the
  // closing anchor. The last pattern names common before BuiltCommon, yet the result follows
  // document order.
  const Case kCases[] = {
      {"^domain<.+>$", {"domain<1>", "domain<a><b>"}},
      {"domain<\\d>", {"domain<1>", "xdomain<2>", "domain<4>x"}},
      {"(?i)^domain<3>$", {"Domain<3>"}},
      {"^mul", {"multi"}},
      {"(unclosed", {}},
      {"^common$|^BuiltCommon$", {kCommon, "common"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(c.want, doc.GetNames(c.pattern));
  }
  // An empty pattern returns every name, the common section included, though no line of the text
  // mentions it.
  EXPECT_EQ(Names({kCommon, "common", "domain<1>", "domain<>", "xdomain<2>", "Domain<3>",
                   "domain<a><b>", "domain<4>x", "multi"}),
            doc.GetNames(""));
  EXPECT_EQ(Names({"key1", "key2"}), doc.GetNameKeys("multi", "^key"));
  // A lone "[" is an unfinished character class, so the pattern does not compile and the result is
  // empty.
  EXPECT_EQ(Names{}, doc.GetNameKeys("multi", "["));
}

TEST(IniDocumentTest, PatternDotDoesNotMatchLineFeedAndAnchorsAreWholeText) {
  IniDocument doc = Parse("[a b]\nk=v");
  EXPECT_EQ(Names({"a b"}), doc.GetNames("^a.b$"));
  // "^" ties the match to the start of the whole name, so the b after the space is not found.
  EXPECT_EQ(Names{}, doc.GetNames("^b"));
}

TEST(IniDocumentTest, RendersSectionsWithQuoting) {
  struct Case {
    const char* what;
    std::string text;
    std::string want;
  };
  // Inputs are parsed first, so the outer quotes in them are gone before rendering: '"x"' is
  // stored as "x" and comes out in backticks. An empty value is written bare, which leaves the
  // line ending in a space.
  const Case kCases[] = {
      {"common then section with leading space", "a=1\n[s]\nb=\" x\"",
       "a = 1\n\n[s]\nb = \" x\""},
      {"first line a header has no blank before it", "[s]\nk=v\n[t]\nk=w",
       "[s]\nk = v\n\n[t]\nk = w"},
      {"quoted value wrapped in backticks", "k='\"x\"'", "k = `\"x\"`"},
      {"single-quoted value wrapped in double quotes", "k=\"'x'\"", "k = \"'x'\""},
      {"backticked value wrapped in double quotes", "k=\"`x`\"", "k = \"`x`\""},
      {"trailing tab quoted", "k=\"x\t\"", "k = \"x\t\""},
      {"empty value", "k=\"\"", "k = "},
      {"empty sections still have headers", "[e]\n[s]\nk=v", "[e]\n\n[s]\nk = v"},
      {"empty document", "", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.want, Parse(c.text).String());
  }
}

TEST(IniDocumentTest, RenderThenParseGivesTheSameDocument) {
  // Line feeds cannot be quoted: in the fourth text, m=" ends at the line feed and stores a lone
  // quote, while the following x" is too short to count. In the last text the outer ASCII spaces
  // cause quoting, which also protects the no-break spaces inside them.
  const std::string kDocs[] = {
      "a=1\n[s]\nb= \" x \"\nc='\"q\"'\nd=\"'s'\"\ne=`\"`",
      "k=\"\"\"\"\n[t]\nx=\"``\"\n[s]\ny=1 ; not a comment\n[t]\nz=#hash",
      "[domain<1>]\ndomain=example.com\nprefix=home\n[common]\nid=1\ntoken=\"a b\"",
      "k=\"\tx\"\nl=\"x\r\"\nm=\"\nx\"\nn=\"x\f\"\nemoji=\xF0\x9F\x98\x80",
      "two words = v\n[ spaced ]\nq='it''s'\nr=a=b=c",
      "[BuiltCommon]\nk=v\n[s]\n[BuiltCommon]\nl=w",
      "[s]\nk=\" \xC2\xA0inner\xC2\xA0 \"",
  };
  for (const std::string& text : kDocs) {
    SCOPED_TRACE(text);
    IniDocument first = Parse(text);
    IniDocument second = Parse(first.String());
    // Contents are compared, not texts, because rendering normalizes spacing and quotes.
    EXPECT_EQ(DumpOf(first), DumpOf(second));
  }
}

TEST(IniDocumentTest, RenderThenParseNamedExceptions) {
  // A value framed by non-ASCII white space is written bare and loses that
  // space on the second parse, together with the quotes it laid bare.
  IniDocument nbsp = Parse("k=\"\xC2\xA0'v'\xE3\x80\x80\"");
  EXPECT_EQ("\xC2\xA0'v'\xE3\x80\x80", nbsp.GetString("", "k"));
  // String looks at single bytes: the value begins with \xC2 and ends with \x80, neither an ASCII
  // space nor a quote, so no quotes are added.
  EXPECT_EQ("v", Parse(nbsp.String()).GetString("", "k"));

  // A key that begins with "[" and a value ending in "]" read back as a header.
  IniDocument bracket = Parse("[a=\"b]\"");
  // This first text ends in a quote, not in "]", so it is read as a key line; rendering drops the
  // quote and so exposes the bracket.
  EXPECT_EQ("b]", bracket.GetString("", "[a"));
  IniDocument reparsed = Parse(bracket.String());
  EXPECT_EQ("[a = b]", bracket.String());
  EXPECT_EQ(Names({kCommon, "a = b"}), reparsed.GetNames(""));
}

// Gives each test its own directory and removes it afterwards with all it holds, the FIFO
// included.
class IniFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep test processes that run at the same time out of each
    // other's files.
    dir_ = std::filesystem::temp_directory_path() /
           ("ini_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Write(const std::string& name, const std::string& content) {
    std::string path = (dir_ / name).string();
    // The temporary stream closes at the end of this statement, so the content is written out
    // before the path is returned. Binary mode keeps line ends as given.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  std::filesystem::path dir_;
};

TEST_F(IniFileTest, LoadsWholeFileTrimmed) {
  IniDocument doc(kCommon);
  ASSERT_FALSE(doc.LoadFile(Write("a.ini", "\n\n  [s]\nk=v\n\n")).Failed());
  EXPECT_EQ("[s]\nk=v", doc.Data());
  EXPECT_EQ("v", doc.GetString("s", "k"));

  // An empty file is a successful load, and it clears the section read just before.
  ASSERT_FALSE(doc.LoadFile(Write("empty.ini", "")).Failed());
  EXPECT_EQ(Names({kCommon}), doc.GetNames(""));
}

TEST_F(IniFileTest, ReadFailureLeavesDocumentAsItWas) {
  IniDocument doc(kCommon);
  // This content must outlast every failed load below; the lookup after the loop checks it.
  ASSERT_FALSE(doc.LoadFile(Write("a.ini", "k=v")).Failed());

  std::string missing = (dir_ / "missing.ini").string();
  Error err = doc.LoadFile(missing);
  ASSERT_TRUE(err.Failed());
  EXPECT_EQ("open " + missing + ": No such file or directory", err.Text());
  EXPECT_EQ(ENOENT, err.Errno());  // a system call's failure carries its errno

  // Only a regular file of at most the limit is read, and none blocks: a
  // directory, a device that never ends, a FIFO without a writer, a file
  // over the limit.
  const std::string fifo = (dir_ / "fifo").string();
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  // Twice the default limit, so the size from fstat is enough to refuse it before any read.
  const std::string big = Write("big.ini", std::string(2 * 1024 * 1024, '#'));
  struct Case {
    std::string path;
    std::string wantError;
  };
  const Case kCases[] = {
      {dir_.string(), dir_.string() + ": not a regular file"},
      {"/dev/zero", "/dev/zero: not a regular file"},
      {fifo, fifo + ": not a regular file"},
      {big, big + ": larger than 1048576 bytes"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    err = doc.LoadFile(c.path);
    ASSERT_TRUE(err.Failed());
    EXPECT_EQ(c.wantError, err.Text());
    EXPECT_EQ(0, err.Errno());  // the reader's own refusal
  }
  EXPECT_EQ("v", doc.GetString("", "k"));

  // The limit itself is accepted.
  const std::string limit = Write("limit.ini", "k=w" + std::string(1024 * 1024 - 3, '\n'));
  // The file has 3 + 1048573 = 1048576 bytes, exactly kMaxFileBytes; LoadFile refuses only what is
  // greater.
  ASSERT_FALSE(doc.LoadFile(limit).Failed());
  EXPECT_EQ("w", doc.GetString("", "k"));
}

}  // namespace
}  // namespace ini
