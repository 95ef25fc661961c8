#pragma once
// Reads an XML document with a cursor: finds the next element of a name on the current level or
// under the current element, steps in and out, and reads texts and attributes. Texts are 8-bit in
// the ANSI code page.
//
// A document may carry an internal DTD; its internal entities are expanded in texts. Nothing is
// ever loaded from outside the document: a document that declares an external entity or names an
// external DTD subset is refused, and libxml2's entity limits refuse expansion bombs.

#include <memory>
#include <string>

#include "image/export.h"

// Node kinds of NodeKind.
enum XML_NODE_KIND : int {
    XML_KIND_NONE = 0,
    XML_KIND_ELEMENT = 1,
    XML_KIND_TEXT = 2,
    XML_KIND_WHITESPACE = 4,
    XML_KIND_CDATA = 8,
    XML_KIND_PI = 16,
    XML_KIND_COMMENT = 32,
};

class FIMBREL_API CXmlCursor {
public:
    CXmlCursor();
    CXmlCursor(const CXmlCursor&) = delete;
    CXmlCursor& operator=(const CXmlCursor&) = delete;
    ~CXmlCursor();

    // Parses the file and resets the position; false, with the load-result text set, when the
    // file cannot be read or is refused.
    bool Load(const char* path);
    // The document itself becomes the level; no current element or child.
    void ResetPosition();
    // The next element named name (any name when null or empty) on the level, after the current
    // element; false, nothing moved, when there is none.
    bool FindElement(const char* name);
    // The next child element named name under the current element, after the current child; at
    // the document level with no current element, the first top-level element is taken first.
    bool FindChildElement(const char* name);
    // The current element becomes the level, the current child the current element.
    bool EnterElement();
    // Back one level: the level becomes the current element, the current element the current child.
    bool LeaveElement();
    std::string GetText() const;
    std::string FindElementText(const char* name);
    std::string FindChildElementText(const char* name);
    // The current element's attribute value; empty when there is none.
    std::string GetAttribute(const char* name) const;

    // Empty, or "<error msg=.. line=.. linepos=../>" after a failed load.
    const std::string& GetLoadResult() const { return m_loadResult; }

    class Impl;

private:
    // The load-result text for reason (its line end removed), with the line and column when
    // both are known (above 0).
    void BuildLoadError(const std::string& reason, int line, int linepos);

    std::unique_ptr<Impl> m_impl;
    std::string m_loadResult;
};
