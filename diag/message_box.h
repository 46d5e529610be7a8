#pragma once
// Modal message boxes of the error path. The presenter shows the box and
// returns only once it has been dismissed. Front ends (a window toolkit, a
// terminal) install their own; the default is the platform's.

enum MessageBoxStyle : unsigned {
  MB_STYLE_ERROR = 0x10,        // OK button, error icon
  MB_STYLE_EXCLAMATION = 0x30,  // OK button, exclamation icon
  MB_STYLE_INFORMATION = 0x40,  // OK button, information icon
};

using MessageBoxPresenter = void (*)(const char* caption, const char* text, unsigned style);

// Installs a presenter (null restores the platform's) and returns the previous one.
MessageBoxPresenter set_message_box_presenter(MessageBoxPresenter presenter);
// Shows a modal box through the installed presenter.
void show_message_box(const char* caption, const char* text, unsigned style);
// The platform's own box: MessageBoxA on win32, standard error elsewhere.
void platform_message_box(const char* caption, const char* text, unsigned style);
