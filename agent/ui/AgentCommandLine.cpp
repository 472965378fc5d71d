/*
 * Applies Qt's parser result in two loops, options first and then operands, and the first problem
 * stops both. The outputs are written only after the whole line has been accepted.
 */
#include "agent/ui/AgentCommandLine.h"

#include "agent/LaunchSwitch.h"
#include "qtprogram/QtCommandLine.h"

bool ReadWindowAgentCommandLine(int argc, const char* const* argv, AgentOptions* out,
                                std::vector<std::string>* qtArguments, std::string* error) {
    QtCommandLine line;
    // The parser's own error seeds problem, so neither loop applies anything after a failed parse.
    std::string problem = ReadQtCommandLine(argc, argv, kAgentOptionTable, &line);
    AgentOptions options;
    for (const auto& [index, value] : line.options) {
        if (!problem.empty() || !ApplyAgentOption(index, value, &options, &problem)) {
            break;
        }
    }
    const std::string commandLine = JoinCommandLine(argc, argv);
    for (const std::string& word : line.operands) {
        if (!problem.empty() || !AcceptAgentOperand(commandLine, word, &problem)) {
            break;
        }
    }
    if (!problem.empty()) {
        *error = problem;
        return false;
    }
    *out = options;
    *qtArguments = std::move(line.qtArguments);
    return true;
}
