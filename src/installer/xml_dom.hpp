// A small XML document layer: the document, element, attribute, node-list and attribute-map calls the
// installer library makes, with the parsing and the serialisation done by pugixml.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <pugixml.hpp>

namespace qx::xml {

class Attribute {
  public:
    explicit Attribute(std::wstring name) : name_(std::move(name)) {}
    bool putValue(const std::wstring& value) {
        value_ = value;
        return true;
    }
    const std::wstring& name() const { return name_; }
    const std::wstring& text() const { return value_; }

  private:
    std::wstring name_;
    std::wstring value_;
};

class Node;

class NamedNodeMap {
  public:
    explicit NamedNodeMap(pugi::xml_node node) : node_(node) {}
    // Adds the attribute to the element, or gives the existing one its value.
    bool setNamedItem(const Attribute& a);
    // The attribute of that name, none when the element has none (or the node is no element).
    std::optional<Attribute> getNamedItem(const std::wstring& name) const;

  private:
    pugi::xml_node node_;
};

class NodeList;

class Node {
  public:
    Node() = default;
    explicit Node(pugi::xml_node node) : node_(node) {}
    explicit operator bool() const { return static_cast<bool>(node_); }
    NamedNodeMap attributes() const { return NamedNodeMap(node_); }
    // Moves the child (a created, not yet placed element) to the end of this element's children.
    bool appendChild(Node& child);
    NodeList childNodes() const;
    // The serialisation of the node and everything below it, without declaration or formatting.
    std::wstring xml() const;
    std::wstring text() const;

  private:
    pugi::xml_node node_;
};

class NodeList {
  public:
    explicit NodeList(pugi::xml_node parent) : parent_(parent) {}
    long length() const;
    Node item(long index) const;

  private:
    pugi::xml_node parent_;
};

class Document {
  public:
    Node createElement(const std::wstring& name);
    Attribute createAttribute(const std::wstring& name) { return Attribute(name); }
    // Replaces the document by the parsed text; false when the text is no well-formed XML.
    bool loadXML(const std::wstring& text);
    Node documentElement() const { return Node(doc_.document_element()); }

  private:
    pugi::xml_document doc_;
    pugi::xml_document scratch_; // elements made but not yet placed anywhere
};

// A new empty document; none when it cannot be made.
std::unique_ptr<Document> createDocument();

} // namespace qx::xml
