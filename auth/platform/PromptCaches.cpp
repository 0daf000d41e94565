#include "auth/platform/PromptCaches.h"

#include "support/Memory.h"

PromptCaches gPromptCaches;

VOID InitializePromptCaches() { ZeroBuffer(&gPromptCaches, sizeof(gPromptCaches)); }
