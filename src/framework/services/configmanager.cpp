/*
 * Holds one settings Config, kept apart, and a list of further Configs that are shared by file
 * name, so that callers asking for the same file work on the same document. Shutdown saves the
 * settings object but not the listed ones.
 */
#include "framework/services/configmanager.h"

#include <algorithm>

#include "framework/core/logger.h"

ConfigManager g_configs;

void ConfigManager::init() { m_settings = std::make_shared<Config>(); }

void ConfigManager::terminate()
{
    if (!m_settings)
        return;
    // Saved first: unload() empties the document and forgets the file name.
    m_settings->save();
    m_settings->unload();
    m_settings = nullptr;
}

ConfigPtr ConfigManager::get(const std::string& file) const
{
    // Names are compared as plain strings, and the settings object is not searched.
    for (const ConfigPtr& config : m_configs) {
        if (config->getFileName() == file)
            return config;
    }
    return nullptr;
}

ConfigPtr ConfigManager::loadSettings(const std::string& file)
{
    if (file.empty()) {
        g_logger.error("Must provide a configuration file to load.");
        return nullptr;
    }
    if (!m_settings)
        m_settings = std::make_shared<Config>();
    // After a failed load m_settings still carries the new file name, so a later saveSettings()
    // targets that file.
    return m_settings->load(file) ? m_settings : nullptr;
}

ConfigPtr ConfigManager::load(const std::string& file)
{
    if (file.empty()) {
        g_logger.error("Must provide a configuration file to load.");
        return nullptr;
    }
    if (ConfigPtr config = get(file))
        return config;

    const ConfigPtr config = std::make_shared<Config>();
    if (!config->load(file))
        return nullptr;
    m_configs.push_back(config);
    return config;
}

ConfigPtr ConfigManager::create(const std::string& file)
{
    if (ConfigPtr config = get(file))
        return config;
    if (file.empty())
        g_logger.error("Must provide a configuration file to load.");

    // Read once: a file that is there but does not load is named in one error.
    const ConfigPtr config = std::make_shared<Config>();
    // A missing file is created here with an empty document; the Config is listed and returned
    // even if saving fails.
    if (!config->load(file))
        config->save();
    m_configs.push_back(config);
    return config;
}

bool ConfigManager::unload(const std::string& file)
{
    const ConfigPtr config = get(file);
    if (!config)
        return false;
    config->unload();
    // Erased by pointer, since unload() has already cleared the name.
    std::erase(m_configs, config);
    return true;
}

void ConfigManager::saveSettings()
{
    if (m_settings)
        m_settings->save();
}
