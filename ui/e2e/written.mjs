// What Ovra writes into a document is right for that document: Auto-Fix declares the language the text is written
// in and guesses none when the text is too short to tell, and a scan OCR-tagged under PDF/UA-2 passes PDF/UA-2's
// structure rules. Called from run.mjs.
import { join } from 'node:path';
import { scannedText, writeImagePdf, writeTaggedPdf } from './pdfgen.mjs';

const PORTUGUESE = [
  'A água é um recurso essencial para a vida e para o desenvolvimento das cidades.',
  'O relatório descreve a qualidade da água recolhida nas estações do norte do país.',
  'As amostras foram analisadas em laboratório durante os meses de janeiro e fevereiro.',
  'Os resultados mostram que a maioria dos parâmetros cumpre os valores recomendados.',
  'Nas zonas rurais, porém, foram encontrados níveis elevados de nitratos e de ferro.',
  'A equipa recomenda uma nova campanha de recolha antes do início do próximo verão.',
  'Este documento deve ser lido em conjunto com o anexo técnico publicado pela câmara.',
];

export async function writtenSteps(ctx) {
  const { page, context, step, assert, openFile, switchProfile, changeDocument, emit, work, artifacts } = ctx;
  const profile = page.getByRole('combobox', { name: 'Validation standard flavour' });
  const languageChip = async () => (await page.locator('.meta-strip .chip', { hasText: /^Lang:/ }).innerText()).trim();
  const autofix = async () => {
    const err = await changeDocument(() => emit('menu-action', 'edit_autofix'));
    if (err) throw new Error(err);
  };

  await step('language: Auto-Fix declares the language the text is written in, never a default', async () => {
    if ((await profile.inputValue()) !== 'ua1') await switchProfile('ua1');
    const long = join(work, 'relatorio.pdf');
    writeTaggedPdf(long, 'Relatório da qualidade da água', PORTUGUESE);
    await openFile(long);
    assert((await languageChip()) === 'Lang: Missing', `before Auto-Fix: ${await languageChip()}`);
    await autofix();
    assert((await languageChip()) === 'Lang: pt', `after Auto-Fix of a Portuguese text: ${await languageChip()}`);

    // Two words tell no language for sure: Auto-Fix leaves it unset, and the card leads to the metadata editor.
    const short = join(work, 'nota.pdf');
    writeTaggedPdf(short, 'Nota', ['Olá a todos.']);
    await openFile(short);
    await autofix();
    assert((await languageChip()) === 'Lang: Missing', `after Auto-Fix of two words: ${await languageChip()}`);
    await page.getByRole('tab', { name: /^Audit/ }).click();
    const card = page.locator('article.issue-card', { hasText: 'Matterhorn 11-001' });
    assert((await card.count()) > 0, 'no card for the missing language');
    assert(
      (await card.first().getByRole('button', { name: '1-Click Safe Auto-Fix' }).count()) === 0,
      'a guessed language is offered as a safe fix',
    );
    await card.first().getByRole('button', { name: 'Edit Metadata' }).click();
    const field = page.getByRole('textbox', { name: 'Lang (BCP 47)' });
    await field.waitFor({ timeout: 5_000 });
    assert((await field.inputValue()) !== 'en-US', 'the metadata editor offers English for a Portuguese note');
    await page.keyboard.press('Escape');
  });

  await step('OCR under PDF/UA-2: the tagged scan passes the structure rules of PDF/UA-2', async () => {
    const path = join(work, 'scan-ua2.pdf');
    writeImagePdf(path, await scannedText(context), { version: '2.0' });
    if ((await profile.inputValue()) !== 'ua2') await switchProfile('ua2');
    try {
      await openFile(path);
      await page.getByRole('tab', { name: /^Audit/ }).click();
      const err = await changeDocument(() => page.getByRole('button', { name: 'Run Offline OCR & Auto-Tag' }).click());
      if (err) throw new Error(err);
      await page.getByRole('tab', { name: /^Audit/ }).click();
      const cards = await page.locator('article.issue-card').allInnerTexts();
      const wrong = cards.filter((t) => /PDF 2\.0 namespace|Re-export the document/.test(t));
      assert(wrong.length === 0, `the tagged scan fails PDF/UA-2's structure rules: ${wrong.join(' | ')}`);
      await page.screenshot({ path: join(artifacts, 'ocr-ua2.png') });
    } finally {
      await switchProfile('ua1');
    }
  });
}
