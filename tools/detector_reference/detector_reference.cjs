// The face detector's reference numbers: runs the package's own tiny face
// detector (its bundled TensorFlow.js with the CPU backend, nothing else
// installed, offline) on PNG pictures whose sides are multiples of 32, and
// prints one JSON object: picture file name -> the network's raw output (rows
// x columns x 25, in TensorFlow's order) and, for a square picture, the faces
// the package's own detect() answers above a score of 0.05 (box relative to
// the picture, score). Not run by CI; its output is kept as the test fixture
// tests/fixtures/detector/reference_detections.json.
//
// Usage: node tools/detector_reference/detector_reference.cjs PACKAGE_DIR PICTURE.png...
// PACKAGE_DIR is the unpacked `npm pack @vladmandic/face-api@1.7.15` (package/).
'use strict';
const fs = require('fs');
const path = require('path');

const { readPng, loadFaceApi } = require(path.join(__dirname, '..', 'face_api_node', 'face_api_node.cjs'));

const digits = (v) => Number(v.toPrecision(9));

async function main() {
  const [packageDir, ...pictures] = process.argv.slice(2);
  if (!packageDir || pictures.length === 0) {
    console.error('usage: node tools/detector_reference/detector_reference.cjs PACKAGE_DIR PICTURE.png...');
    process.exit(2);
  }
  const faceapi = loadFaceApi(packageDir);
  const { tf } = faceapi;
  await tf.setBackend('cpu');
  await tf.ready();
  const model = path.join(packageDir, 'model');
  const manifest = JSON.parse(fs.readFileSync(path.join(model, 'tiny_face_detector_model-weights_manifest.json')));
  const bin = fs.readFileSync(path.join(model, 'tiny_face_detector_model.bin'));
  const weights = tf.io.decodeWeights(bin.buffer.slice(bin.byteOffset, bin.byteOffset + bin.length), manifest[0].weights);
  const net = faceapi.nets.tinyFaceDetector;
  net.loadFromWeightMap(weights);
  const result = {};
  for (const file of pictures) {
    const { width, height, rgb } = readPng(file);
    if (width % 32 !== 0 || height % 32 !== 0) throw new Error(`${file}: sides must be multiples of 32`);
    const input = tf.tensor3d(rgb, [height, width, 3], 'int32');
    // The network as forwardInput runs it (mean taken off, then / 255), on the
    // picture as it is: any multiple of 32 on each side.
    const output = tf.tidy(() => {
      const batch = faceapi.normalize(tf.cast(input, 'float32').expandDims(0), net.config.meanRgb).div(255);
      return net.runMobilenet(batch, net.params);
    });
    const entry = { rows: output.shape[1], columns: output.shape[2], output: Array.from(output.dataSync(), digits) };
    output.dispose();
    if (width === height) {
      const faces = await net.locateFaces(input, { inputSize: width, scoreThreshold: 0.05 });
      entry.faces = faces.map((f) => ({
        x: digits(f.relativeBox.x), y: digits(f.relativeBox.y),
        width: digits(f.relativeBox.width), height: digits(f.relativeBox.height), score: digits(f.score),
      }));
    }
    input.dispose();
    result[path.basename(file)] = entry;
  }
  process.stdout.write(`${JSON.stringify(result)}\n`);
}

main().catch((error) => { console.error(error.stack); process.exit(1); });
