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
const zlib = require('zlib');

// A minimal PNG reader: 8-bit grey, RGB or RGBA, not interlaced (what OpenCV writes).
function readPng(file) {
  const data = fs.readFileSync(file);
  let offset = 8;
  let width = 0; let height = 0; let channels = 0;
  const idat = [];
  while (offset < data.length) {
    const length = data.readUInt32BE(offset);
    const type = data.toString('ascii', offset + 4, offset + 8);
    const body = data.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0); height = body.readUInt32BE(4);
      const depth = body[8]; const colour = body[9];
      channels = { 0: 1, 2: 3, 6: 4 }[colour];
      if (depth !== 8 || !channels || body[12] !== 0) throw new Error(`${file}: only 8-bit grey, RGB or RGBA PNGs, not interlaced`);
    } else if (type === 'IDAT') {
      idat.push(body);
    }
    offset += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const pixels = Buffer.alloc(height * stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const a = x >= channels ? pixels[y * stride + x - channels] : 0;
      const b = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? pixels[(y - 1) * stride + x - channels] : 0;
      let predictor = 0;
      if (filter === 1) predictor = a;
      else if (filter === 2) predictor = b;
      else if (filter === 3) predictor = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c; const pa = Math.abs(p - a); const pb = Math.abs(p - b); const pc = Math.abs(p - c);
        predictor = pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
      }
      pixels[y * stride + x] = (line[x] + predictor) & 255;
    }
  }
  const rgb = new Int32Array(width * height * 3);
  for (let i = 0; i < width * height; i++) {
    for (let k = 0; k < 3; k++) rgb[i * 3 + k] = pixels[i * channels + (channels === 1 ? 0 : k)];
  }
  return { width, height, rgb };
}

// The package's browser bundle carries TensorFlow.js; under node it only lacks
// the `util` module, which the bundle stubs out.
function loadFaceApi(packageDir) {
  const source = fs.readFileSync(path.join(packageDir, 'dist', 'face-api.js'), 'utf8');
  const patched = source.replace(/this\.util=\w+\(\)/, 'this.util=require("util")');
  return new Function('require', `${patched}\n;return faceapi;`)(require);
}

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
