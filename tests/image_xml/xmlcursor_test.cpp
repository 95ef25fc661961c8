/*
 * Drives a CXmlCursor over small documents that the XmlTest fixture writes to the test folder. The
 * tests check how its position moves: FindElement searches forward among the current element's
 * later siblings, FindChildElement searches among its children, EnterElement moves into the
 * element found, and LeaveElement goes back one level. GetText and GetAttribute read the current
 * element with entities expanded. Failed loads must leave an error element in GetLoadResult and no
 * position, and the fixture's recording entity loader must see no outside request. The last two
 * tests call NodeKind, NodeText and CollapseWhiteSpace directly on a libxml2 tree.
 */
#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <string>

#include "image/keys/xmlcursor.h"
#include "image/keys/xmlnode.h"
#include "tests/image_xml/xmlfixture.h"

namespace {

using xmltest::XmlTest;

// Each test gets a fresh cursor_ from the fixture.
class XmlCursorTest : public XmlTest {
protected:
    // Loads text into the cursor; fails the test when it is refused.
    void Open(const std::string& text) {
        // Every call writes to the same "doc.xml", so a second Open replaces the file and the
        // cursor's document; on refusal the load result, an error element text, goes into the
        // failure message.
        ASSERT_TRUE(cursor_.Load(Write("doc.xml", text).c_str())) << cursor_.GetLoadResult();
    }
    CXmlCursor cursor_;
};

// At the document level FindChildElement first makes the top element current, passing over the
// declaration and the comment, and then searches that element's children.
TEST_F(XmlCursorTest, ChildSearchFromTheDocumentTakesTheTopElementFirst) {
    Open("<?xml version=\"1.0\"?><!-- lead --><root><x/><head>h</head></root>");
    ASSERT_TRUE(cursor_.FindChildElement("head"));
    // The current element is still "root", whose text is "h" because "x" is empty.
    EXPECT_EQ(cursor_.GetText(), "h");  // the root's text
    ASSERT_TRUE(cursor_.EnterElement());
    EXPECT_EQ(cursor_.GetText(), "h");  // "head" itself
    // "x" precedes "head", and FindElement only looks at later siblings.
    EXPECT_FALSE(cursor_.FindElement("x"));  // behind "head"
}

// After entering "r" the level is r's children; each find starts after the current element, and a
// failed find leaves the position where it was.
TEST_F(XmlCursorTest, FindMovesForwardOnlyAndStaysWhenNothingFollows) {
    Open("<r><a>1</a><c>2</c><b>3</b><a>4</a></r>");
    ASSERT_TRUE(cursor_.FindElement("r"));
    ASSERT_TRUE(cursor_.EnterElement());
    EXPECT_TRUE(cursor_.FindElement("b"));
    EXPECT_EQ(cursor_.GetText(), "3");
    EXPECT_FALSE(cursor_.FindElement("b"));
    EXPECT_EQ(cursor_.GetText(), "3");
    // The "a" found here is the one after "b", so its text is "4", not "1".
    EXPECT_EQ(cursor_.FindElementText("a"), "4");
    EXPECT_EQ(cursor_.FindElementText("c"), "");  // behind the position now
}

// Names match case-sensitively and with their prefix as written, so "key" passes over "Key" and
// "p:key"; ResetPosition goes back to the document level, so "r" must be found and entered again.
TEST_F(XmlCursorTest, NamesCompareExactlyAndWithTheirPrefix) {
    Open("<r xmlns:p=\"urn:x\"><Key>1</Key><p:key>2</p:key><key>3</key></r>");
    ASSERT_TRUE(cursor_.FindElement("r"));
    cursor_.EnterElement();
    EXPECT_EQ(cursor_.FindElementText("key"), "3");
    cursor_.ResetPosition();
    cursor_.FindElement("r");
    cursor_.EnterElement();
    EXPECT_EQ(cursor_.FindElementText("p:key"), "2");
}

// An empty name and nullptr both match any element, and only element nodes count: the text,
// comment, instruction and CDATA nodes before "second" are passed over.
TEST_F(XmlCursorTest, EmptyNamePassesOverCommentsTextAndInstructions) {
    Open("<r>text<!-- c --><?pi data?><![CDATA[x]]><second>2</second></r>");
    // At the document level this finds "r".
    ASSERT_TRUE(cursor_.FindElement(""));
    cursor_.EnterElement();
    EXPECT_EQ(cursor_.FindElementText(nullptr), "2");
}

TEST_F(XmlCursorTest, EnterAfterAChildContinuesAfterItAndLeaveRestores) {
    Open("<key><id>1</id><size>2</size><struct n=\"s\"><attr>5</attr></struct><tail/></key>");
    // Makes "key" current and finds "size" among its children.
    ASSERT_TRUE(cursor_.FindChildElement("size"));
    ASSERT_TRUE(cursor_.EnterElement());  // the level is "key", the current element "size"
    // "id" lies before "size", so the forward search misses it.
    EXPECT_FALSE(cursor_.FindElement("id"));
    ASSERT_TRUE(cursor_.FindElement("struct"));
    EXPECT_EQ(cursor_.GetAttribute("n"), "s");
    ASSERT_TRUE(cursor_.EnterElement());
    EXPECT_EQ(cursor_.FindElementText("attr"), "5");
    ASSERT_TRUE(cursor_.LeaveElement());  // "struct" is current again, "attr" its child
    EXPECT_EQ(cursor_.GetAttribute("n"), "s");
    EXPECT_FALSE(cursor_.FindChildElement("attr"));  // the search continues after the child
    ASSERT_TRUE(cursor_.LeaveElement());  // back at the document level, "key" current
    // The texts "1", "2" and "5" of the descendants join with nothing between them, because the
    // document has no white space between the elements.
    EXPECT_EQ(cursor_.GetText(), "125");
    // Already at the document level, so there is no level to leave.
    EXPECT_FALSE(cursor_.LeaveElement());
    EXPECT_FALSE(cursor_.FindElement(nullptr));  // "key" was the only top-level element
}

// A cursor that never loaded anything has no position, so every move fails and every read is
// empty.
TEST_F(XmlCursorTest, MovesWithoutAPositionFail) {
    CXmlCursor fresh;
    EXPECT_FALSE(fresh.EnterElement());
    EXPECT_FALSE(fresh.LeaveElement());
    EXPECT_FALSE(fresh.FindElement("x"));
    EXPECT_FALSE(fresh.FindChildElement("x"));
    EXPECT_EQ(fresh.GetText(), "");
    EXPECT_EQ(fresh.GetAttribute("x"), "");
    Open("<r/>");
    // Right after a load, with nothing found yet, EnterElement fails and attributes read empty.
    EXPECT_FALSE(cursor_.EnterElement());
    EXPECT_EQ(cursor_.GetAttribute("a"), "");
}

// GetText trims the text and folds each run of spaces, tabs, CR and LF into one space. It joins
// the texts of child elements, leaves out comments and instructions, keeps CDATA content (trimmed
// too), keeps everything under xml:space="preserve", and expands entities and character
// references.
TEST_F(XmlCursorTest, ElementTextsTable) {
    struct Case {
        const char* element;
        const char* text;
    };
    const Case cases[] = {
        {"<e/>", ""},
        {"<e></e>", ""},
        {"<e>  x \n\t y  </e>", "x y"},
        {"<e>\r\n  00 11\r\n  22 33\r\n</e>", "00 11 22 33"},
        {"<e><a>1</a> <b>2</b><!-- not text --><?pi no?></e>", "1 2"},
        {"<e><![CDATA[ <raw> ]]></e>", "<raw>"},
        {"<e xml:space=\"preserve\"> a  b </e>", " a  b "},
        {"<e>&lt;&amp;&#x41;</e>", "<&A"},
    };
    for (const Case& c : cases) {
        // Adds the case's document to any failure message.
        SCOPED_TRACE(c.element);
        // Each case reloads through the same cursor, replacing the previous document.
        Open(c.element);
        ASSERT_TRUE(cursor_.FindElement("e"));
        EXPECT_EQ(cursor_.GetText(), c.text);
    }
}

// Attribute values come back with entities expanded; a missing name or a nullptr name gives an
// empty string.
TEST_F(XmlCursorTest, AttributesAreReadWithEntitiesAndMissingOnesAreEmpty) {
    Open("<e size=\"1A\" name=\"a&amp;b\"/>");
    ASSERT_TRUE(cursor_.FindElement("e"));
    EXPECT_EQ(cursor_.GetAttribute("size"), "1A");
    EXPECT_EQ(cursor_.GetAttribute("name"), "a&b");
    EXPECT_EQ(cursor_.GetAttribute("bits"), "");
    EXPECT_EQ(cursor_.GetAttribute(nullptr), "");
}

TEST_F(XmlCursorTest, NotWellFormedGivesAnErrorElement) {
    EXPECT_FALSE(cursor_.Load(Write("bad.xml", "<r>\n  <a>\n</r>\n").c_str()));
    const std::string result = cursor_.GetLoadResult();
    // The result must begin with the error element's msg attribute.
    EXPECT_EQ(result.rfind("<error msg=\"", 0), 0u) << result;
    EXPECT_NE(result.find("\" line=\"3\" linepos=\""), std::string::npos) << result;
    EXPECT_EQ(result.find("\n\""), std::string::npos) << result;
    EXPECT_EQ(result.find("\r"), std::string::npos) << result;
    // A refused document leaves nothing to search.
    EXPECT_FALSE(cursor_.FindElement(nullptr));

    // A missing file yields an error element as well.
    EXPECT_FALSE(cursor_.Load(Path("missing.xml").c_str()));
    EXPECT_EQ(cursor_.GetLoadResult().rfind("<error msg=", 0), 0u);
    Open("<ok/>");
    // A successful load clears the previous error text.
    EXPECT_EQ(cursor_.GetLoadResult(), "");
}

// An internal DTD subset is accepted, and its general entities expand in attributes and in text,
// including the character reference inside "who" ("st&#x61;tion" gives "station").
TEST_F(XmlCursorTest, InternalDtdLoadsAndItsEntitiesAreExpanded) {
    Open("<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n<!ELEMENT r ANY>\n<!ENTITY base \"0x1000\">\n"
         "<!ENTITY who \"st&#x61;tion\">\n]>\n<r k=\"&who;\"><v>&base; and &who;</v></r>");
    ASSERT_TRUE(cursor_.FindElement("r"));
    EXPECT_EQ(cursor_.GetAttribute("k"), "station");
    cursor_.EnterElement();
    EXPECT_EQ(cursor_.FindElementText("v"), "0x1000 and station");
    // The recording loader saw no request, so internal entities need no outside load.
    EXPECT_TRUE(OutsideLoads().empty());
}

// Each document names a resource outside itself or expands an entity bomb. Every one must be
// refused with an error element that does not contain the secret's text, and it must leave no
// document.
TEST_F(XmlCursorTest, NothingIsLoadedFromOutsideTheDocument) {
    const std::string secret = xmltest::WriteSecret("secret.txt");
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"external entity", "<!DOCTYPE r [<!ENTITY x SYSTEM \"file://" + secret + "\">]><r>&x;</r>"},
        {"external entity, relative", "<!DOCTYPE r [<!ENTITY x SYSTEM \"secret.txt\">]><r>&x;</r>"},
        {"external parameter entity", "<!DOCTYPE r [<!ENTITY % p SYSTEM \"secret.txt\"> %p;]><r/>"},
        {"external entity declared by a parameter entity",
         "<!DOCTYPE r [<!ENTITY % p \"<!ENTITY x SYSTEM 'secret.txt'>\"> %p;]><r>&x;</r>"},
        {"external DTD subset", "<!DOCTYPE r SYSTEM \"secret.txt\"><r/>"},
        {"public DTD subset", "<!DOCTYPE r PUBLIC \"-//x//y\" \"http://127.0.0.1:9/r.dtd\"><r/>"},
        {"unparsed entity", "<!DOCTYPE r [<!NOTATION n SYSTEM \"n\"><!ENTITY u SYSTEM \"secret.txt\" NDATA n>]><r/>"},
        {"entity expansion bomb", xmltest::EntityBomb("r")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same file name is rewritten for each case.
        EXPECT_FALSE(cursor_.Load(Write("outside.xml", c.text).c_str()));
        EXPECT_EQ(cursor_.GetLoadResult().rfind("<error msg=", 0), 0u);
        EXPECT_EQ(cursor_.GetLoadResult().find(xmltest::kSecret), std::string::npos);
        EXPECT_FALSE(cursor_.FindElement(nullptr));
    }
    // No case reached the fixture's entity loader at all.
    EXPECT_TRUE(OutsideLoads().empty());
}

// A declared ISO-8859-1 encoding is decoded: byte E9 comes back as the UTF-8 pair C3 A9.
TEST_F(XmlCursorTest, DeclaredEncodingsAreDecoded) {
    Open("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><e>caf\xE9</e>");
    ASSERT_TRUE(cursor_.FindElement("e"));
    EXPECT_EQ(cursor_.GetText(), "caf\xC3\xA9");  // the test's ANSI code page is UTF-8

    // "FF FE" is the UTF-16 little-endian byte order mark; each ASCII character is then followed
    // by a zero byte.
    std::string utf16 = "\xFF\xFE";
    // The braces build a two-character string, the character and a zero byte.
    for (char ch : std::string("<e>ok</e>")) utf16 += std::string{ch, '\0'};
    ASSERT_TRUE(cursor_.Load(Write("utf16.xml", utf16).c_str())) << cursor_.GetLoadResult();
    ASSERT_TRUE(cursor_.FindElement("e"));
    EXPECT_EQ(cursor_.GetText(), "ok");
}

// Parses with libxml2 directly and walks the root's children in order, comparing each with a row
// of the table.
TEST(XmlNode, KindsAndTextsTable) {
    const std::string text = "<r>a <!--note--><?tool run?><![CDATA[cd]]> \t\r\n<e>x</e>&amp;</r>";
    xmlDoc* doc = xmlReadMemory(text.data(), int(text.size()), "k.xml", nullptr, XML_PARSE_NONET);
    ASSERT_NE(doc, nullptr);
    struct Row {
        int kind;
        const char* text;
    };
    // The whitespace-only text gets its own kind, and its CR LF reaches NodeText as a single LF
    // through XML line-end handling.
    const Row rows[] = {{XML_KIND_TEXT, "a "},       {XML_KIND_COMMENT, "note"},    {XML_KIND_PI, "tool run"},
                        {XML_KIND_CDATA, "cd"},      {XML_KIND_WHITESPACE, " \t\n"}, {XML_KIND_ELEMENT, "x"},
                        {XML_KIND_TEXT, "&"}};
    size_t i = 0;
    for (xmlNode* n = xmlDocGetRootElement(doc)->children; n != nullptr; n = n->next, ++i) {
        // Stops the test before rows would be indexed past its end.
        ASSERT_LT(i, std::size(rows));
        EXPECT_EQ(NodeKind(n), rows[i].kind) << i;
        EXPECT_EQ(NodeText(n), rows[i].text) << i;
    }
    EXPECT_EQ(i, std::size(rows));
    EXPECT_EQ(NodeKind(nullptr), XML_KIND_NONE);
    // A document node cast to xmlNode has no kind.
    EXPECT_EQ(NodeKind(reinterpret_cast<xmlNode*>(doc)), XML_KIND_NONE);
    EXPECT_EQ(NodeText(nullptr), "");
    xmlFreeDoc(doc);
}

// CollapseWhiteSpace trims both ends and folds inner runs into one space; multibyte UTF-8
// characters pass through unchanged.
TEST(XmlNode, WhiteSpaceCollapseTable) {
    const std::pair<const char*, const char*> rows[] = {
        {"", ""}, {" \t\r\n", ""}, {"a", "a"}, {"  a  ", "a"}, {"a \n\n b\tc", "a b c"}, {"\xC3\xA9 x", "\xC3\xA9 x"}};
    for (const auto& [in, out] : rows) EXPECT_EQ(CollapseWhiteSpace(in), out) << in;
}

}  // namespace
