// The embedding network's reference numbers: runs the package's own code (its
// bundled TensorFlow.js with the CPU backend, nothing else installed, offline)
// on 150 x 150 PNG faces and prints one JSON object, face file name -> its 128
// numbers, with every digit a float32 holds. Not run by CI; its output is kept
// as the test fixture tests/fixtures/embedding/reference_embeddings.json.
//
// Usage: node tools/embedding_reference/embedding_reference.cjs PACKAGE_DIR FACE.png...
// PACKAGE_DIR is the unpacked `npm pack @vladmandic/face-api@1.7.15` (package/).
'use strict';
const fs = require('fs');
const path = require('path');

const { readPng, loadFaceApi } = require(path.join(__dirname, '..', 'face_api_node', 'face_api_node.cjs'));

async function main() {
  const [packageDir, ...faces] = process.argv.slice(2);
  if (!packageDir || faces.length === 0) {
    console.error('usage: node tools/embedding_reference/embedding_reference.cjs PACKAGE_DIR FACE.png...');
    process.exit(2);
  }
  const faceapi = loadFaceApi(packageDir);
  const { tf } = faceapi;
  await tf.setBackend('cpu');
  await tf.ready();
  const model = path.join(packageDir, 'model');
  const manifest = JSON.parse(fs.readFileSync(path.join(model, 'face_recognition_model-weights_manifest.json')));
  const bin = fs.readFileSync(path.join(model, 'face_recognition_model.bin'));
  const weights = tf.io.decodeWeights(bin.buffer.slice(bin.byteOffset, bin.byteOffset + bin.length), manifest[0].weights);
  faceapi.nets.faceRecognitionNet.loadFromWeightMap(weights);
  const result = {};
  for (const file of faces) {
    const { width, height, rgb } = readPng(file);
    const input = tf.tensor3d(rgb, [height, width, 3], 'int32');
    const descriptor = await faceapi.nets.faceRecognitionNet.computeFaceDescriptor(input);
    input.dispose();
    result[path.basename(file)] = Array.from(descriptor, (v) => Number(v.toPrecision(9)));
  }
  process.stdout.write(`${JSON.stringify(result, null, 1)}\n`);
}

main().catch((error) => { console.error(error.message); process.exit(1); });
