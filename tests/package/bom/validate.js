// Validates each CycloneDX JSON file named against the official schema of its version,
// as CycloneDX's own library ships and applies it. Exits 1 on the first that fails.
'use strict'
const fs = require('fs')
const { Spec, Validation } = require('@cyclonedx/cyclonedx-library')

async function main (files) {
  for (const file of files) {
    const text = fs.readFileSync(file, 'utf8')
    const version = JSON.parse(text).specVersion
    if (version !== Spec.Version.v1dot5) {
      throw new Error(`${file}: specVersion ${version}, not ${Spec.Version.v1dot5}`)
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
