/*
 * Puts a small DOM interface over pugixml, turning wide strings into UTF-8 on the way in and back
 * on the way out. Nodes, node lists and attribute maps are light handles into a tree owned by a
 * Document, so they must not be used after that Document is gone or loadXML has replaced its
 * content. New elements start in a tree apart from the parsed one.
 */
#include "installer/xml_dom.hpp"

#include "installer/platform.hpp"

#include <new>
#include <sstream>

namespace qx::xml {

using win::from_utf8;
using win::to_utf8;

bool NamedNodeMap::setNamedItem(const Attribute& a) {
    if (node_.type() != pugi::node_element) return false;
    std::string name = to_utf8(a.name());
    pugi::xml_attribute at = node_.attribute(name.c_str());
    // Appending only when the name is missing keeps attribute names unique within the element.
    if (!at) at = node_.append_attribute(name.c_str());
    return at && at.set_value(to_utf8(a.text()).c_str());
}

std::optional<Attribute> NamedNodeMap::getNamedItem(const std::wstring& name) const {
    if (node_.type() != pugi::node_element) return std::nullopt;
    pugi::xml_attribute at = node_.attribute(to_utf8(name).c_str());
    if (!at) return std::nullopt;
    Attribute a(name);
    a.putValue(from_utf8(at.value()));
    return a;
}

bool Node::appendChild(Node& child) {
    if (node_.type() != pugi::node_element || !child.node_) return false;
    pugi::xml_node moved = node_.append_move(child.node_);
    if (!moved) return false;
    child.node_ = moved;
    return true;
}

NodeList Node::childNodes() const {
    return NodeList(node_);
}

std::wstring Node::xml() const {
    std::ostringstream out;
    node_.print(out, "", pugi::format_raw);
    return from_utf8(out.str());
}

std::wstring Node::text() const {
    return from_utf8(node_.text().get());
}

long NodeList::length() const {
    long n = 0;
    // Counts children of whatever type, text included, and walks the list anew on each call.
    for (pugi::xml_node c = parent_.first_child(); c; c = c.next_sibling())
        ++n;
    return n;
}

Node NodeList::item(long index) const {
    pugi::xml_node c = parent_.first_child();
    for (long i = 0; c && i < index; ++i)
        c = c.next_sibling();
    // An index past the end leaves c null, which gives an empty node as a negative index does.
    return index < 0 ? Node() : Node(c);
}

Node Document::createElement(const std::wstring& name) {
    return Node(scratch_.append_child(to_utf8(name).c_str()));
}

bool Document::loadXML(const std::wstring& text) {
    std::string s = to_utf8(text);
    // pugixml copies the buffer, so s may end with this call. The old content is dropped even when
    // parsing fails.
    pugi::xml_parse_result r = doc_.load_buffer(s.data(), s.size());
    return r && doc_.document_element();
}

std::unique_ptr<Document> createDocument() {
    return std::unique_ptr<Document>(new (std::nothrow) Document());
}

} // namespace qx::xml
