// The upload manager's four settings in the "Client" section, handed to a paused manager.
#pragma once

class UploadManager;

// Reads and applies the settings while the manager is paused; a missing setting gives its
// default. A running (or absent) manager is left alone and nothing is read.
void ConfigureUploadManager(UploadManager*& manager);
