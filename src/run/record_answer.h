#pragma once

// The answer about a recorded lesson: fetched again, skipped, or its record could not be read.
enum class RecordAnswer { Download, Skip, Unreadable };
