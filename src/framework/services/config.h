#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/lua/luaobject.h"
#include "framework/ztml/declarations.h"

class Config;
using ConfigPtr = std::shared_ptr<Config>;

// One settings file held in memory as a ZTML document: keyed entries directly under the root,
// each a value, a list of values or a node tree. Written back only by save(). Lua thread only.
class Config : public LuaObject
{
public:
    Config();

    // Records the file name first, even when the file is missing or does not parse; on
    // failure the document in memory is kept. A file that exists but cannot be read or parsed,
    // or what is no regular file, is named in one error and never lost: see save(). Never waits
    // on what stands there.
    bool load(const std::string& file);
    // Releases the document (an empty one takes its place) and forgets the file name.
    bool unload();
    // False, with an error naming the file, when it cannot be written. A file that load() could
    // not read is not written over while it is there; one that did not parse is copied aside
    // first, under a name that does not exist yet. Messages name the file where it is on disk.
    bool save();
    void clear();

    // Every key and value reads back as it was set, also after a save and a load. An empty value
    // removes the key.
    void setValue(const std::string& key, const std::string& value);
    // An empty list removes the key.
    void setList(const std::string& key, const std::vector<std::string>& list);
    std::string getValue(const std::string& key) const;
    std::vector<std::string> getList(const std::string& key) const;
    bool exists(const std::string& key) const;
    void remove(const std::string& key);

    // A copy of the node is stored under the key. A node that the written form could not bring
    // back as it is (see ZTMLEmitter::whyNotWritable) is refused with an error naming the key.
    void setNode(const std::string& key, const ZTMLNodePtr& node);
    void mergeNode(const std::string& key, const ZTMLNodePtr& node);
    ZTMLNodePtr getNode(const std::string& key) const;
    int getNodeSize(const std::string& key) const;
    // The stored node; when there is none and a node is given, stores a copy of it, saves, and
    // returns the given node itself (nothing when it is refused).
    ZTMLNodePtr getOrCreateNode(const std::string& key, const ZTMLNodePtr& node);

    const std::string& getFileName() const { return m_fileName; }
    const ZTMLDocumentPtr& getDocument() const { return m_document; }

private:
    enum class FileState : uint8_t
    {
        Usable,     // read, missing, or already kept aside
        Unreadable, // there, but its bytes could not be read
        Unparsable, // not a settings document, or no file at all (a folder, a named pipe): set aside first
    };

    static ZTMLDocumentPtr emptyDocument();
    // setNode (replacing the entry) or mergeNode; false when the node is refused.
    bool store(const std::string& key, const ZTMLNodePtr& node, bool merge);
    bool fileIsThere() const;
    // A file that did not parse is copied to "<file>.bak" (else ".bak.1", ".bak.2", ...) before the
    // first save replaces it; what is no file at all is moved there.
    bool keepUnparsableFile();

    std::string m_fileName;
    ZTMLDocumentPtr m_document;
    FileState m_fileState{ FileState::Usable };
};
