#include "framework/services/config.h"

#include <exception>
#include <sstream>
#include <string_view>

#include <utf8.h>

#include "framework/core/exception.h"
#include "framework/core/logger.h"
#include "framework/resources/resourcemanager.h"
#include "framework/ztml/ztmldocument.h"
#include "framework/ztml/ztmlemitter.h"
#include "framework/ztml/ztmlexception.h"
#include "framework/ztml/ztmlnode.h"

Config::Config() :
    m_document(emptyDocument()) { }

ZTMLDocumentPtr Config::emptyDocument()
{
    ZTMLDocumentPtr document = ZTMLDocument::create();
    document->setTag("doc");
    return document;
}

namespace {

// ZTML reads nearly any bytes as some document: a settings file of binary garbage would be read
// and saved back changed. Settings are UTF-8 text without control characters.
std::string whyNotText(std::string_view text)
{
    if (const auto bad = utf8::find_invalid(text.begin(), text.end()); bad != text.end())
        return "it is not UTF-8 text (byte " + std::to_string(bad - text.begin()) + ")";
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f)
            return "it holds a control character (byte " + std::to_string(i) + ")";
    }
    return {};
}

}

bool Config::fileIsThere() const
{
    return !m_fileName.empty() && (g_resources.fileExists(m_fileName) || g_resources.directoryExists(m_fileName));
}

bool Config::load(const std::string& file)
{
    m_fileName = file;
    m_fileState = FileState::Usable;
    if (!fileIsThere())
        return false;

    // Named where it is on disk, in every message: a player has to find it.
    const std::string shown = g_resources.getDiskPath(file);
    // A folder, a named pipe or a device in its place is refused before anything opens it (a pipe
    // would hold the start-up until something wrote to it) and set aside before the next save.
    if (const std::string why = g_resources.whyNotRegularFile(file); !why.empty()) {
        g_logger.error("Unable to read configuration file '{}': {}", shown, why);
        m_fileState = FileState::Unparsable;
        return false;
    }
    std::string text;
    try {
        text = g_resources.readFileContents(file);
    } catch (const std::exception& e) {
        g_logger.error("Unable to read configuration file '{}': {}; it is left as it is and not saved over", shown, e.what());
        m_fileState = FileState::Unreadable;
        return false;
    }

    try {
        if (const std::string why = whyNotText(text); !why.empty())
            throw stdext::exception(why);
        std::istringstream in(text);
        m_document = ZTMLDocument::parse(in, shown, {});
        return true;
    } catch (const std::exception& e) {
        g_logger.error("Unable to parse configuration file '{}': {}", shown, e.what());
        m_fileState = FileState::Unparsable;
        return false;
    }
}

bool Config::unload()
{
    if (m_fileName.empty() || !m_document)
        return false;
    // Scripts may still hold this object: they act on an empty document from now on.
    m_document = emptyDocument();
    m_fileName.clear();
    m_fileState = FileState::Usable;
    return true;
}

bool Config::save()
{
    if (m_fileName.empty())
        return false;

    const std::string shown = g_resources.getWritePath(m_fileName);
    std::string text;
    try {
        m_document->setSource(shown);
        text = m_document->emit();
    } catch (const std::exception& e) {
        g_logger.error("Unable to save configuration file '{}': {}", shown, e.what());
        return false;
    }
    // Said when it was loaded; it is written again once it is gone.
    if (m_fileState == FileState::Unreadable) {
        if (fileIsThere())
            return false;
        m_fileState = FileState::Usable;
    }
    if (m_fileState == FileState::Unparsable && !keepUnparsableFile())
        return false;
    return g_resources.writeFileContents(m_fileName, text);
}

bool Config::keepUnparsableFile()
{
    const std::string shown = g_resources.getDiskPath(m_fileName);
    // A folder or a named pipe has no bytes to copy: the thing itself moves to the first free name.
    const bool noFile = !g_resources.whyNotRegularFile(m_fileName).empty();
    std::string kept;
    if (noFile) {
        // Only what stands in the write directory is in the way of the save; elsewhere it stays as it is.
        if (shown != g_resources.getWritePath(m_fileName)) {
            m_fileState = FileState::Usable;
            return true;
        }
        kept = g_resources.moveToNewFile(m_fileName, m_fileName + ".bak");
    } else {
        std::string contents;
        try {
            contents = g_resources.readFileContents(m_fileName);
        } catch (const std::exception& e) {
            if (!fileIsThere()) {
                // Gone since it was loaded: nothing left to keep.
                m_fileState = FileState::Usable;
                return true;
            }
            g_logger.error("Configuration file '{}' could not be read again to keep a copy ({}); it is not overwritten", shown, e.what());
            return false;
        }
        // Beside an earlier copy, never over it: that one may be the last good settings.
        kept = g_resources.writeNewFile(m_fileName + ".bak", contents);
    }
    if (kept.empty()) {
        g_logger.error("Configuration file '{}' could not be read and {}; it is not overwritten", shown,
            noFile ? "could not be set aside" : "no copy of it could be made");
        return false;
    }
    g_logger.warning("Configuration file '{}' could not be read; {} '{}'", shown, noFile ? "it was set aside as" : "its content was kept in",
        g_resources.getWritePath(kept));
    m_fileState = FileState::Usable;
    return true;
}

void Config::clear() { m_document->clear(); }

void Config::setValue(const std::string& key, const std::string& value)
{
    if (value.empty()) {
        remove(key);
        return;
    }
    const ZTMLNodePtr node = ZTMLNode::create(key, true);
    node->setValue(ZTMLNode::rawOf(value));
    m_document->addChild(node);
}

void Config::setList(const std::string& key, const std::vector<std::string>& list)
{
    remove(key);
    if (list.empty())
        return;
    const ZTMLNodePtr node = ZTMLNode::create(key, true);
    for (const std::string& item : list)
        node->writeIn(ZTMLNode::rawOf(item));
    m_document->addChild(node);
}

std::string Config::getValue(const std::string& key) const
{
    const ZTMLNodePtr node = m_document->get(key);
    return node ? node->value() : std::string();
}

std::vector<std::string> Config::getList(const std::string& key) const
{
    std::vector<std::string> list;
    if (const ZTMLNodePtr node = m_document->get(key)) {
        for (const ZTMLNodePtr& item : node->children())
            list.push_back(item->value());
    }
    return list;
}

bool Config::exists(const std::string& key) const { return m_document->get(key) != nullptr; }

void Config::remove(const std::string& key)
{
    if (const ZTMLNodePtr node = m_document->get(key))
        m_document->removeChild(node);
}

void Config::setNode(const std::string& key, const ZTMLNodePtr& node) { store(key, node, false); }

void Config::mergeNode(const std::string& key, const ZTMLNodePtr& node) { store(key, node, true); }

bool Config::store(const std::string& key, const ZTMLNodePtr& node, bool merge)
{
    ZTMLNodePtr entry;
    std::string why;
    try {
        entry = node->clone();
        entry->setTag(key);
        entry->setUnique(true);
        why = ZTMLEmitter::whyNotWritable(*entry, 1);
    } catch (const ZTMLException& e) {
        why = e.what();
    }
    // Refused here, not when the file is written: a save never fails for a value that was set.
    if (!why.empty()) {
        g_logger.error("Unable to set configuration key '{}': {}", key, why);
        return false;
    }
    if (!merge)
        remove(key);
    m_document->addChild(entry);
    return true;
}

ZTMLNodePtr Config::getNode(const std::string& key) const { return m_document->get(key); }

int Config::getNodeSize(const std::string& key) const
{
    const ZTMLNodePtr node = m_document->get(key);
    return node ? static_cast<int>(node->size()) : 0;
}

ZTMLNodePtr Config::getOrCreateNode(const std::string& key, const ZTMLNodePtr& node)
{
    if (const ZTMLNodePtr stored = m_document->get(key))
        return stored;
    if (!node || !store(key, node, false))
        return nullptr;
    save();
    return node;
}
