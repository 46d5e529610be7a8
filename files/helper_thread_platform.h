#pragma once
// What the helper threads need of the platform: where a process can fork,
// `forget` is called in each child, which has none of its parent's threads.
void Forget_Helpers_After_Fork(void (*forget)());
