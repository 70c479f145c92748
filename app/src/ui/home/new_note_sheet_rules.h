#pragma once
// The new-note sheet's rules as plain functions: its height and what closing it does with
// the typed text.

#include <QString>
#include <optional>

namespace ketravo {

// 55 % of the window, at least 280, and at most what is left above the keyboard (window
// minus the top inset, the keyboard and 8); when that room is below 280, 280.
double newNoteSheetHeight(double windowHeight, double topInset, double keyboardHeight);

// The text note that closing the sheet creates.
struct SheetTextNote
{
    QString title; // trimmed
    QString body;

    friend bool operator==(const SheetTextNote&, const SheetTextNote&) = default;
};

// Nothing while a recording runs or was seen (the recording flow owns the text then), nor
// when the trimmed title and the body are both empty; otherwise the note to create.
std::optional<SheetTextNote> newNoteOnClose(bool recordingRunningOrSeen, const QString& title,
                                            const QString& body);

} // namespace ketravo
