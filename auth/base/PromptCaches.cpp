#include "auth/base/PromptCaches.h"

#include "support/Memory.h"

constinit PromptCaches gPromptCaches{};

VOID InitializePromptCaches() { ZeroBuffer(&gPromptCaches, sizeof(gPromptCaches)); }
