/*
 * Answers questions about the process's command line without keeping any state. Two functions scan
 * the argument list for a known option, one joins the arguments into a single text, and the mobile
 * check searches such a text.
 */
#include "framework/app/startupargs.h"

namespace startupargs {

std::optional<std::string> userDir(const std::vector<std::string>& args)
{
    static constexpr std::string_view prefix = "--user-dir=";
    for (const auto& arg : args) {
        // The first match decides: with "--user-dir=" followed by "--user-dir=/data" the result is
        // nothing, as the later argument is never reached.
        if (!arg.starts_with(prefix))
            continue;
        std::string value = arg.substr(prefix.size());
        if (value.empty())
            return std::nullopt;
        return value;
    }
    return std::nullopt;
}

bool isHelpRequest(const std::vector<std::string>& args)
{
    for (const auto& arg : args) {
        if (arg == "--help" || arg == "-h" || arg == "/?")
            return true;
    }
    return false;
}

std::string usageText(std::string_view program)
{
    std::string text = "Usage: ";
    text += program;
    text += " [options]\n\nGeneral options:\n  --help, -h, /?              Show this help message and exit\n"
            "  --user-dir=<path>           Use <path> for configs/profiles instead of the default user dir\n"
            "  --encrypt <password>        Encrypt assets (requires ENABLE_ENCRYPTION == 1 && ENABLE_ENCRYPTION_BUILDER == 1 build)\n"
            "\nDAT debugging:\n"
            "  --dump-dat-to-json=<path|ver> Dump the specified Zarvia DAT file or version as JSON (requires FRAMEWORK_EDITOR build)\n"
            "    --dump-dat-output=<path>    Write JSON to file instead of stdout\n"
            "    --dump-dat-compact          Emit compact (single-line) JSON\n";
    return text;
}

std::string startupOptions(const std::vector<std::string>& args)
{
    std::string options;
    // Starts at 1 to leave out the program path, so an empty list gives an empty text. Arguments
    // are not quoted: one holding a space can't be told from two afterwards.
    for (size_t i = 1; i < args.size(); ++i) {
        options += ' ';
        options += args[i];
    }
    return options;
}

bool requestsMobile(std::string_view startupOptions)
{
    // A substring search, so "--mobile" and "-mobilex" match too.
    return startupOptions.size() >= 7 && startupOptions.find("-mobile") != std::string_view::npos;
}

}
