// The download run: a click on 按钮_下载 runs one whole download inside its handler, while 时钟1
// copies the relay's status into the status line.
#pragma once

// Checks the save path and the reference, locks the ten input controls, calls the selected
// platform's module export and waits for it, then unlocks the controls.
void handle_download_click();
// Lets events run for the given time, sleeping in the event loop between them.
void wait_with_events(int milliseconds);
// Shows the relay's status (返回过程) in 标签3.
void handle_status_tick();
// The user asks to close the window. During a run one question asks whether to stop it and quit:
// 确定 asks the running module to stop (the relay's 停止过程), which it does within moments, and
// lets the window close, after which the program ends; 取消 leaves everything running. True when
// the window may close.
bool handle_close_request();
