// Validates each CycloneDX JSON file named against the official schema of its version,
// as CycloneDX's own library ships and applies it. Exits 1 on the first that fails.
'use strict'
const fs = require('fs')
const { Validation } = require('@cyclonedx/cyclonedx-library')

// The version the release's bill of materials is written in.
const version = '1.5'

async function main (files) {
  for (const file of files) {
    const text = fs.readFileSync(file, 'utf8')
    const written = JSON.parse(text).specVersion
    if (written !== version) {
      throw new Error(`${file}: CycloneDX ${written}, not ${version}`)
    }
    const errors = await new Validation.JsonStrictValidator(version).validate(text)
    if (errors !== null) {
      throw new Error(`${file}: not valid CycloneDX ${version}:\n${JSON.stringify(errors, null, 2)}`)
    }
    console.log(`${file}: valid CycloneDX ${version}`)
  }
}

main(process.argv.slice(2)).catch((error) => {
  console.error(error.message)
  process.exit(1)
})
