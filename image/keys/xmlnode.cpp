/*
 * Reads libxml2 nodes for the cursor. NodeKind maps a node's type and tells text apart from
 * whitespace-only text, NodeText picks its text by that kind, and NodeName puts the namespace
 * prefix in front. Texts arrive from libxml2 in UTF-8 and leave in the ANSI code page through
 * Utf8ToAnsi.
 */
#include "image/keys/xmlnode.h"

#include <memory>

#include "image/keys/xmlcursor.h"
#include "internal/textconv.h"

namespace {

// Only the four XML white space characters; vertical tab and form feed count as text.
bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

struct XmlFree {
    // xmlNodeGetContent returns a copy that must be released with xmlFree.
    void operator()(xmlChar* p) const { xmlFree(p); }
};
using XmlText = std::unique_ptr<xmlChar, XmlFree>;

std::string Utf8(const xmlChar* text) { return text != nullptr ? reinterpret_cast<const char*>(text) : ""; }

std::string Ansi(const xmlChar* text) { return text != nullptr ? Utf8ToAnsi(reinterpret_cast<const char*>(text)) : ""; }

std::string ElementText(const xmlNode* node) {
    if (node->children == nullptr) return "";
    XmlText content(xmlNodeGetContent(node));
    std::string text = Utf8(content.get());
    // Trimmed and collapsed unless xml:space is "preserve", where libxml2 returns 1.
    if (xmlNodeGetSpacePreserve(node) != 1) text = CollapseWhiteSpace(text);
    return Utf8ToAnsi(text.c_str());
}

}  // namespace

std::string CollapseWhiteSpace(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    bool pending = false;
    for (char c : text) {
        if (IsXmlSpace(c)) {
            // A space is kept only between characters, so "  a \n b  " becomes "a b".
            pending = !out.empty();
            continue;
        }
        if (pending) out += ' ';
        pending = false;
        out += c;
    }
    return out;
}

int NodeKind(const xmlNode* node) {
    if (node == nullptr) return XML_KIND_NONE;
    switch (node->type) {
        case XML_ELEMENT_NODE:
            return XML_KIND_ELEMENT;
        case XML_TEXT_NODE: {
            // A text node with no content counts as white space.
            for (const xmlChar* p = node->content; p != nullptr && *p != 0; ++p)
                if (!IsXmlSpace(char(*p))) return XML_KIND_TEXT;
            return XML_KIND_WHITESPACE;
        }
        case XML_CDATA_SECTION_NODE:
            return XML_KIND_CDATA;
        case XML_PI_NODE:
            return XML_KIND_PI;
        case XML_COMMENT_NODE:
            return XML_KIND_COMMENT;
        default:
            return XML_KIND_NONE;
    }
}

std::string NodeText(const xmlNode* node) {
    switch (NodeKind(node)) {
        case XML_KIND_ELEMENT:
            return ElementText(node);
        case XML_KIND_TEXT:
        case XML_KIND_WHITESPACE:
        case XML_KIND_CDATA:
        case XML_KIND_COMMENT:
            return Ansi(node->content);
        case XML_KIND_PI:
            // The space is added even when the data is empty.
            return Ansi(node->name) + " " + Ansi(node->content);
        default:
            return "";
    }
}

std::string NodeName(const xmlNode* node) {
    if (node == nullptr || node->name == nullptr) return "";
    std::string name = Utf8(node->name);
    if (node->ns != nullptr && node->ns->prefix != nullptr) name = Utf8(node->ns->prefix) + ":" + name;
    return Utf8ToAnsi(name.c_str());
}
