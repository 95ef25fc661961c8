/*
 * Wraps a libxml2 tree behind a cursor of three nodes: level, whose children are walked; element,
 * the last match on that level; and child, the last match under element. Load parses a whole file
 * with network access off and refuses documents that name an external DTD subset or entity. On any
 * failure it stores the text of a one-element error document in m_loadResult. FindElement and
 * FindChildElement step forward among siblings from the last match, EnterElement and LeaveElement
 * move the level down or up, and the text getters read the node the last find chose. Finds always
 * continue from the current position, so ResetPosition is needed to search from the top again.
 */
#include "image/keys/xmlcursor.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <climits>
#include <mutex>
#include <vector>

#include "image/keys/xmlnode.h"
#include "internal/textconv.h"
#include "platform/fileutil.h"

namespace {

// Entities declared in the document only; no external DTD subset is read, nothing from the
// network, and libxml2's own limits refuse entity expansion bombs.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// libxml2 is initialised once per process, however many cursors are built and from whichever
// threads.
void InitParserOnce() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

// Callback for the hash scan: it flags any entity that is not internal, and once raised the flag
// stays set.
void NoteExternal(void* payload, void* data, const xmlChar*) {
    const auto* entity = static_cast<const xmlEntity*>(payload);
    if (entity->etype != XML_INTERNAL_GENERAL_ENTITY && entity->etype != XML_INTERNAL_PARAMETER_ENTITY &&
        entity->etype != XML_INTERNAL_PREDEFINED_ENTITY)
        *static_cast<bool*>(data) = true;
}

// The document names an external DTD subset or declares an external entity. libxml2 reads
// neither with our options; such a document is refused rather than read half.
bool NamesOutside(const xmlDoc* doc) {
    // A loaded external subset counts, and so does one that is only named by a public or system
    // id.
    if (doc->extSubset != nullptr) return true;
    const xmlDtd* dtd = doc->intSubset;
    if (dtd == nullptr) return false;
    if (dtd->ExternalID != nullptr || dtd->SystemID != nullptr) return true;
    bool found = false;
    if (dtd->entities != nullptr) xmlHashScan(static_cast<xmlHashTablePtr>(dtd->entities), NoteExternal, &found);
    if (dtd->pentities != nullptr) xmlHashScan(static_cast<xmlHashTablePtr>(dtd->pentities), NoteExternal, &found);
    return found;
}

// The first error of a parse: the one a reader of the document needs (later ones follow from it).
struct FirstError {
    bool set = false;
    std::string message;
    int line = 0;
    int column = 0;
};

// Structured error handler. Its user pointer is the parser context, whose _private points at the
// FirstError of the running Load; warnings and every error after the first are ignored, and int2
// carries the column.
void KeepFirstError(void* user, xmlError* error) {
    auto* ctxt = static_cast<xmlParserCtxt*>(user);
    auto* first = ctxt != nullptr ? static_cast<FirstError*>(ctxt->_private) : nullptr;
    if (first == nullptr || first->set || error == nullptr || error->level < XML_ERR_ERROR) return;
    first->set = true;
    first->message = error->message != nullptr ? error->message : "";
    first->line = error->line;
    first->column = error->int2;
}

// Removes trailing line ends, such as the newline that libxml2 messages end with.
std::string StripLineEnd(std::string text) {
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
    return text;
}

}  // namespace

class CXmlCursor::Impl {
public:
    Impl() { InitParserOnce(); }
    ~Impl() { FreeDocument(); }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    void FreeDocument() {
        // The cursor is cleared first, because its nodes belong to the document freed below.
        level = element = child = nullptr;
        if (doc != nullptr) xmlFreeDoc(doc);
        doc = nullptr;
    }
    // xmlDoc begins with the same fields as xmlNode, so the document serves as the top level. Its
    // null parent is how LeaveElement and FindChildElement recognise the top.
    xmlNode* DocumentNode() const { return reinterpret_cast<xmlNode*>(doc); }

    // The next element after start (or the level's first child) named name, any when empty.
    static xmlNode* FindSibling(const xmlNode* level, const xmlNode* start, const char* name) {
        // After a previous match the search continues past it, so repeated calls with one name
        // visit each same-named sibling in turn.
        const xmlNode* node = start != nullptr ? start->next : level != nullptr ? level->children : nullptr;
        for (; node != nullptr; node = node->next) {
            if (node->type != XML_ELEMENT_NODE) continue;
            if (name == nullptr || *name == '\0' || NodeName(node) == name) return const_cast<xmlNode*>(node);
        }
        return nullptr;
    }

    xmlDoc* doc = nullptr;
    xmlNode* level = nullptr;    // the node whose children are walked
    xmlNode* element = nullptr;  // the element found last on the level
    xmlNode* child = nullptr;    // the child element found last under the element
};

CXmlCursor::CXmlCursor() : m_impl(std::make_unique<Impl>()) {}

CXmlCursor::~CXmlCursor() = default;

bool CXmlCursor::Load(const char* path) {
    m_loadResult.clear();
    m_impl->FreeDocument();
    std::vector<uint8_t> bytes;
    // The whole file is read into memory first, and its length must fit the int that
    // xmlCtxtReadMemory takes.
    if (path == nullptr || !plat::ReadWholeFile(path, bytes) || bytes.size() > size_t(INT_MAX)) {
        BuildLoadError("The file cannot be read.", 0, 0);
        return false;
    }
    xmlParserCtxt* ctxt = xmlNewParserCtxt();
    if (ctxt == nullptr) {
        BuildLoadError("Out of memory.", 0, 0);
        return false;
    }
    FirstError first;
    // _private carries the FirstError to KeepFirstError; FirstError lives in this stack frame, and
    // the context is freed before Load returns.
    ctxt->_private = &first;
    ctxt->sax->serror = KeepFirstError;
    xmlDoc* doc = xmlCtxtReadMemory(ctxt, reinterpret_cast<const char*>(bytes.data()), int(bytes.size()), path,
                                    nullptr, kParseOptions);
    bool loaded = doc != nullptr;
    if (!loaded) {
        if (first.set)
            BuildLoadError(first.message, first.line, first.column);
        else
            BuildLoadError("The document is not well-formed.", 0, 0);
    } else if (NamesOutside(doc)) {
        BuildLoadError("External entities and external DTD subsets are not loaded.", 0, 0);
        xmlFreeDoc(doc);
        loaded = false;
    } else {
        m_impl->doc = doc;
    }
    xmlFreeParserCtxt(ctxt);
    // The position is reset after every load, failed or not; after a failure level is null, so
    // every find fails.
    ResetPosition();
    return loaded;
}

// Builds the error text by serialising an error element with msg, line and linepos attributes and
// converting it from UTF-8. line and linepos are added only when both are positive, and
// m_loadResult stays empty when libxml2 cannot build the document.
void CXmlCursor::BuildLoadError(const std::string& reason, int line, int linepos) {
    m_loadResult.clear();
    xmlDoc* doc = xmlNewDoc(BAD_CAST "1.0");
    if (doc == nullptr) return;
    xmlNode* error = xmlNewDocNode(doc, nullptr, BAD_CAST "error", nullptr);
    if (error != nullptr) {
        xmlDocSetRootElement(doc, error);
        // The reason becomes an attribute value, so serialisation escapes any markup in it.
        xmlNewProp(error, BAD_CAST "msg", BAD_CAST StripLineEnd(reason).c_str());
        if (line > 0 && linepos > 0) {
            xmlNewProp(error, BAD_CAST "line", BAD_CAST std::to_string(line).c_str());
            xmlNewProp(error, BAD_CAST "linepos", BAD_CAST std::to_string(linepos).c_str());
        }
        xmlBuffer* buffer = xmlBufferCreate();
        if (buffer != nullptr && xmlNodeDump(buffer, doc, error, 0, 0) >= 0)
            m_loadResult = Utf8ToAnsi(reinterpret_cast<const char*>(xmlBufferContent(buffer)));
        if (buffer != nullptr) xmlBufferFree(buffer);
    }
    xmlFreeDoc(doc);
}

void CXmlCursor::ResetPosition() {
    m_impl->element = m_impl->child = nullptr;
    m_impl->level = m_impl->DocumentNode();
}

// Moving to a new element forgets the child found under the old one.
bool CXmlCursor::FindElement(const char* name) {
    xmlNode* found = Impl::FindSibling(m_impl->level, m_impl->element, name);
    if (found == nullptr) return false;
    m_impl->element = found;
    m_impl->level = found->parent;
    m_impl->child = nullptr;
    return true;
}

bool CXmlCursor::FindChildElement(const char* name) {
    Impl& c = *m_impl;
    // At the top level with nothing found yet, the root element is chosen first, so a child search
    // can start right after Load or ResetPosition.
    if (c.level != nullptr && c.level->parent == nullptr && c.element == nullptr) FindElement(nullptr);
    if (c.element == nullptr) return false;
    xmlNode* found = Impl::FindSibling(c.element, c.child, name);
    if (found == nullptr) return false;
    c.child = found;
    c.element = found->parent;
    c.level = c.element->parent;
    return true;
}

// Goes one level down: the element becomes the level and the last child found becomes the element.
// Later FindElement calls then continue after that child, or start from the first child when none
// was found.
bool CXmlCursor::EnterElement() {
    Impl& c = *m_impl;
    if (c.element == nullptr) return false;
    c.level = c.element;
    c.element = c.child;
    c.child = nullptr;
    return true;
}

bool CXmlCursor::LeaveElement() {
    Impl& c = *m_impl;
    // At the top, where the level has no parent, there is nothing to leave.
    if (c.level == nullptr || c.level->parent == nullptr) return false;
    // Reverses EnterElement: the element becomes the child, the old level becomes the element and
    // its parent the new level, so a later FindElement continues after the element just left.
    c.child = c.element;
    c.element = c.level;
    c.level = c.element->parent;
    return true;
}

// Reads the element found last on the level, not its child; FindChildElementText reads the child.
std::string CXmlCursor::GetText() const { return NodeText(m_impl->element); }

std::string CXmlCursor::FindElementText(const char* name) {
    return FindElement(name) ? NodeText(m_impl->element) : std::string();
}

std::string CXmlCursor::FindChildElementText(const char* name) {
    return FindChildElement(name) ? NodeText(m_impl->child) : std::string();
}

std::string CXmlCursor::GetAttribute(const char* name) const {
    const xmlNode* element = m_impl->element;
    if (element == nullptr || element->type != XML_ELEMENT_NODE || name == nullptr) return "";
    // Only the first attribute with the name is read; its value nodes are joined with entity
    // references replaced, then converted from UTF-8.
    for (const xmlAttr* a = element->properties; a != nullptr; a = a->next) {
        if (NodeName(reinterpret_cast<const xmlNode*>(a)) != name) continue;
        xmlChar* value = xmlNodeListGetString(m_impl->doc, a->children, 1);
        std::string text = value != nullptr ? Utf8ToAnsi(reinterpret_cast<const char*>(value)) : "";
        xmlFree(value);
        return text;
    }
    return "";
}
