/*
 * For each test, XmlTest captures the debug lines the code under test sends and replaces libxml2's
 * external entity loader with one that records the requested URL and loads nothing; TearDown
 * restores the previous loader and drops the capture. Write and Path place files in the test
 * folder. WriteSecret and EntityBomb build inputs for the refusal tests. The recorded URLs and the
 * saved loader live in file-level state that SetUp resets.
 */
#include "tests/image_xml/xmlfixture.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include "platform/debugsink.h"
#include "tests/support/testfolder.h"

namespace xmltest {

namespace {

// File-level because the libxml2 loader is a plain function pointer with no user data to carry a
// fixture.
std::vector<std::string> g_loads;
xmlExternalEntityLoader g_previous = nullptr;

// Records the request and loads nothing.
xmlParserInputPtr RecordLoad(const char* url, const char*, xmlParserCtxtPtr) {
    // A null URL is recorded as an empty string, so the request still counts.
    g_loads.push_back(url != nullptr ? url : "");
    // Returning nullptr makes libxml2 treat the load as failed.
    return nullptr;
}

}  // namespace

void XmlTest::SetUp() {
    lines_.clear();
    plat::SetDebugCapture([this](const std::string& line) { lines_.push_back(line); });
    g_loads.clear();
    // Saved before replacing, so that TearDown can put it back.
    g_previous = xmlGetExternalEntityLoader();
    xmlSetExternalEntityLoader(RecordLoad);
}

void XmlTest::TearDown() {
    xmlSetExternalEntityLoader(g_previous);
    // The capture refers to this fixture and must be removed before the fixture goes away.
    plat::SetDebugCapture(nullptr);
}

std::string XmlTest::Write(const std::string& name, const std::string& text) const {
    const std::string path = Path(name);
    testsupport::WriteText(path, text);
    return path;
}

std::string XmlTest::Path(const std::string& name) const { return testsupport::InTest(name); }

// Lines match only as a whole, including their trailing newline.
bool XmlTest::SawLine(const std::string& text) const {
    for (const std::string& line : lines_)
        if (line == text) return true;
    return false;
}

const std::vector<std::string>& XmlTest::OutsideLoads() const { return g_loads; }

std::string WriteSecret(const std::string& name) {
    const std::string path = testsupport::InTest(name);
    testsupport::WriteText(path, kSecret);
    return path;
}

// l0 is "lol" and each level up holds ten references to the one below, so l10 alone expands to
// 10^10 copies, 3·10^10 characters.
std::string EntityBomb(const std::string& root) {
    std::string dtd = "<!ENTITY l0 \"lol\">\n";
    for (int level = 1; level <= 10; ++level) {
        dtd += "<!ENTITY l" + std::to_string(level) + " \"";
        for (int i = 0; i < 10; ++i) dtd += "&l" + std::to_string(level - 1) + ";";
        dtd += "\">\n";
    }
    return "<?xml version=\"1.0\"?>\n<!DOCTYPE " + root + " [\n" + dtd + "]>\n<" + root + "><head><version>&l10;</version></head></" +
           root + ">\n";
}

}  // namespace xmltest
