#pragma once

#include <string>
#include <vector>

#include "framework/services/config.h"
#include "framework/services/configini.h"

// The application's settings Config, the further Configs that scripts load or create by file
// name, and the public configuration read from "config.ini". Lua thread only.
class ConfigManager
{
public:
    // Start-up: the settings become a new, empty Config without a file name.
    void init();
    // Shut-down: the settings are saved, unloaded and released.
    void terminate();

    const ConfigPtr& getSettings() const { return m_settings; }
    ConfigPtr get(const std::string& file) const;
    ConfigPtr loadSettings(const std::string& file);
    ConfigPtr load(const std::string& file);
    bool unload(const std::string& file);
    ConfigPtr create(const std::string& file);
    void saveSettings();

    const std::vector<ConfigPtr>& getConfigs() const { return m_configs; }

    PublicConfig& getPublicConfig() { return m_publicConfig; }
    const PublicConfig& getPublicConfig() const { return m_publicConfig; }

private:
    ConfigPtr m_settings;
    std::vector<ConfigPtr> m_configs;
    PublicConfig m_publicConfig;
};

extern ConfigManager g_configs;
