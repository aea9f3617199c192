// Model fields: the typed fields a saved model is written and read as, with
// one-line errors naming the key (storage_fields), and texts kept byte for
// byte through cv::FileStorage (stored_text). The model file and every route's
// own section use them. Depends on nothing of ours but common/.
#pragma once

#include "recognizer/model_fields/storage_fields.hpp"
#include "recognizer/model_fields/stored_text.hpp"
