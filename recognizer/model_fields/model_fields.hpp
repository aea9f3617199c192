// Model fields: the typed fields a saved model is written and read as, with
// one-line errors naming the key (storage_fields), texts kept byte for byte
// through cv::FileStorage (stored_text), and large matrices packed as blocks
// of base64 (packed_matrix). The model file and every route's
// own section use them. Depends on nothing of ours but common/.
#pragma once

#include "recognizer/model_fields/packed_matrix.hpp"
#include "recognizer/model_fields/storage_fields.hpp"
#include "recognizer/model_fields/stored_text.hpp"
