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

// A question with the buttons Retry and Cancel, for a condition that may
// pass (another program holding what the run needs). True for Retry. Where
// no one can answer, the answer is Cancel.
using RetryPresenter = bool (*)(const char* caption, const char* text);

// Installs a presenter of the question (null restores the platform's) and
// returns the previous one.
RetryPresenter set_retry_presenter(RetryPresenter presenter);
// Asks through the installed presenter.
bool ask_retry(const char* caption, const char* text);
// The platform's own: MessageBoxA with Retry and Cancel on win32; elsewhere
// the text on standard error and, when standard input is a terminal, a line
// read from it (an empty line or "r" for Retry).
bool platform_retry_box(const char* caption, const char* text);
