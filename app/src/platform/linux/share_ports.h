#pragma once
// What the Linux share actions need from the desktop, as small seams so the
// actions run headless in tests: starting a program, and the clipboard.

#include <QMimeData>
#include <QString>
#include <QStringList>
#include <memory>

namespace ketravo {

class ProcessLauncher
{
public:
    virtual ~ProcessLauncher() = default;
    // Starts the program with the arguments as given, never through a shell.
    virtual bool startDetached(const QString& program, const QStringList& arguments) = 0;
};

class QProcessLauncher final : public ProcessLauncher
{
public:
    bool startDetached(const QString& program, const QStringList& arguments) override;
};

class ClipboardWriter
{
public:
    virtual ~ClipboardWriter() = default;
    virtual void setMimeData(std::unique_ptr<QMimeData> data) = 0;
};

// The application clipboard; needs a QGuiApplication.
class SystemClipboardWriter final : public ClipboardWriter
{
public:
    void setMimeData(std::unique_ptr<QMimeData> data) override;
};

} // namespace ketravo
