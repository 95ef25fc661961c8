#pragma once
// Node reads of the XML cursor over libxml2's tree. Internal to the image library.

#include <libxml/tree.h>

#include <string>

// The cursor's node kind (XML_NODE_KIND) of a node; XML_KIND_NONE for null.
int NodeKind(const xmlNode* node);
// The text of a node in the ANSI code page: an element's text content with white space trimmed and
// collapsed as a DOM text property gives it (kept under xml:space="preserve"); a text, CDATA or
// comment node's data; a processing instruction's "target data"; empty for anything else.
std::string NodeText(const xmlNode* node);
// The qualified name (prefix:name) in the ANSI code page.
std::string NodeName(const xmlNode* node);
// Trims space, tab, CR and LF at both ends and turns every inner run of them into one space.
std::string CollapseWhiteSpace(const std::string& text);
