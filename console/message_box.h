// Message boxes with the original platform's flags (mb:: in route/console_link.h).
// Texts are always shown as plain text: some come from peers.
#pragma once

#include <QString>
#include <cstdint>

class QWidget;

// owner may be null (a box without owner). Returns mb::kIdOk, kIdYes, ...
int ShowMessageBox(QWidget* owner, const QString& text, const QString& caption, std::uint32_t flags);
