#pragma once
// Every XML value of the system is read and written through these helpers: child elements are
// found ignoring case, values are stored in one locale-independent text form, getters take
// defaults, and every setter stamps the root's "changed" attribute under the process-wide lock.
#include <pugixml.hpp>

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "common/lcDateUtils.h"

using TXMLDocument = std::shared_ptr<pugi::xml_document>;  // documents are shared by reference
using TXMLNode = pugi::xml_node;                          // a null node is "missing"

// The process-wide reader/writer lock of the value getters (shared) and setters (exclusive).
std::shared_mutex& XMLlock();

// Documents and nodes.
// Element and attribute names must be XML names: a name that is not (a blank, "<", a leading
// digit, the empty text) raises ELVException, so no document ever holds text that cannot be
// parsed back. Copying and clearing walk the tree without recursion, so a document of any depth
// (a hostile reply nests tens of thousands of levels in a few kilobytes) is safe.
TXMLDocument XMLnewDoc(std::string_view rootName);
void XMLcloseDoc(TXMLDocument& doc);
TXMLNode XMLroot(const TXMLDocument& doc);
void XMLclearNode(TXMLNode node);
void XMLcopyNode(TXMLNode source, TXMLNode target);
TXMLNode XMLfindChild(TXMLNode node, std::string_view name);
TXMLNode XMLensureChild(TXMLNode node, std::string_view name);
// Whether the text is an XML 1.0 name in UTF-8.
bool XMLisName(std::string_view name);
TXMLNode XMLrootChild(const TXMLDocument& doc, std::string_view name);
// True when the element's only child is one text or CDATA node.
bool XMLisTextElement(TXMLNode node);

// Whole documents as text and files. A text is UTF-8 whatever its declaration says. A file is
// read by its byte-order mark (UTF-8, UTF-16, UTF-32), else by the zero bytes of UTF-16 or UTF-32
// text without one, else by its declared encoding: UTF-8, UTF-16, windows-1252, ISO-8859-1,
// ISO-8859-15 or US-ASCII. A file that declares no encoding is UTF-8, or windows-1252 when its
// bytes are not UTF-8 (what a Windows export without a declaration holds). Another declared
// encoding, or bytes the encoding does not define, raise ELVException naming the encoding:
// text never turns into replacement characters. Loading replaces the document's content; a text
// or file that does not parse raises ELVException with the parser's message and position and
// leaves the document as it was. Text is written indented, except that of a document nested more
// than 100 levels deep: indenting that would multiply its size by its depth.
std::string XMLtoText(const TXMLDocument& doc);
void XMLloadText(const TXMLDocument& doc, std::string_view text);
void XMLloadFile(const TXMLDocument& doc, const std::string& fileName);
// Saving goes through a temporary file beside the target, so a failed save leaves the old file whole.
void XMLsaveFile(const TXMLDocument& doc, const std::string& fileName);

// Text forms of typed values.
std::string XMLfromReal(double v);
std::string XMLfromInt(int32_t v);
std::string XMLfromInt64(int64_t v);
std::string XMLfromBool(bool v);
double XMLtoReal(std::string_view text);  // raises ELVException on text that is no number
double XMLtoRealDef(std::string_view text, double def);
int32_t XMLtoIntDef(std::string_view text, int32_t def);
int64_t XMLtoInt64Def(std::string_view text, int64_t def);
bool XMLtoBoolDef(std::string_view text, bool def);

// Child values.
bool XMLtryGetText(TXMLNode node, std::string_view name, std::string& text, std::string_view def);
std::string XMLgetText(TXMLNode node, std::string_view name, std::string_view def);
double XMLgetReal(TXMLNode node, std::string_view name, double def);
int32_t XMLgetInteger(TXMLNode node, std::string_view name, int32_t def);
int64_t XMLgetInt64(TXMLNode node, std::string_view name, int64_t def);
bool XMLgetBool(TXMLNode node, std::string_view name, bool def);
TXMLNode XMLsetText(TXMLNode node, std::string_view name, std::string_view text);
TXMLNode XMLsetReal(TXMLNode node, std::string_view name, double v);
TXMLNode XMLsetInteger(TXMLNode node, std::string_view name, int32_t v);
TXMLNode XMLsetInt64(TXMLNode node, std::string_view name, int64_t v);
TXMLNode XMLsetBool(TXMLNode node, std::string_view name, bool v);

// Child values of documents from outside, such as a server's reply: as XMLgetText and its typed
// forms, except that a child holding elements where a value belongs gives the default instead of
// raising, so a malformed reply never makes its reader fail.
std::string XMLreadText(TXMLNode node, std::string_view name, std::string_view def);
double XMLreadReal(TXMLNode node, std::string_view name, double def);
int32_t XMLreadInteger(TXMLNode node, std::string_view name, int32_t def);
int64_t XMLreadInt64(TXMLNode node, std::string_view name, int64_t def);
bool XMLreadBool(TXMLNode node, std::string_view name, bool def);

// Attribute values (names matched exactly).
bool XMLtryGetAttr(TXMLNode node, std::string_view name, std::string& text);
std::string XMLgetAttr(TXMLNode node, std::string_view name, std::string_view def);
double XMLgetAttrReal(TXMLNode node, std::string_view name, double def);
int32_t XMLgetAttrInteger(TXMLNode node, std::string_view name, int32_t def);
int64_t XMLgetAttrInt64(TXMLNode node, std::string_view name, int64_t def);
bool XMLgetAttrBool(TXMLNode node, std::string_view name, bool def);
void XMLsetAttrRaw(TXMLNode node, std::string_view name, std::string_view text);
void XMLsetAttr(TXMLNode node, std::string_view name, std::string_view text);
void XMLsetAttrReal(TXMLNode node, std::string_view name, double v);
void XMLsetAttrInteger(TXMLNode node, std::string_view name, int32_t v);
void XMLsetAttrInt64(TXMLNode node, std::string_view name, int64_t v);
void XMLsetAttrBool(TXMLNode node, std::string_view name, bool v);

// Stamps "changed" on the root element of the node's document; the caller holds XMLlock exclusively.
void XMLstampChanged(TXMLNode node);
