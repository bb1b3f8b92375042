/*
 * Runs a program to its end, collecting its output and reporting input progress through stdinRead.
 */
#pragma once
#include "services/ProcessRunner.h"

class QtProcessRunner : public IProcessRunner {
public:
    ProcessResult run(const QString& program, const QStringList& arguments,
                      const QMap<QString, QString>& extraEnvironment, const StandardInput& input,
                      const std::function<void(qint64)>& stdinRead) override;
};
