package app.ovra.engine.search;

import app.ovra.engine.base.EngineException;
import app.ovra.engine.base.Json;
import app.ovra.engine.pdf.PdfFiles;
import com.fasterxml.jackson.databind.node.ArrayNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.io.IOException;
import java.io.StringWriter;
import java.nio.file.Path;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.text.PDFTextStripper;

/** Full-text search over the pages of a PDF, as its text layer reads. */
public final class TextSearch {
    public static final int DEFAULT_MAX_MATCHES = 200;
    public static final int MAX_MATCHES_LIMIT = 10_000;
    /** Characters of context kept on each side of a match. */
    static final int SNIPPET = 40;

    private static final Pattern WHITESPACE = Pattern.compile("\\s+");

    private TextSearch() {}

    /** Receives each page's text in order; answers false to stop reading further pages. */
    @FunctionalInterface
    interface PageConsumer {
        boolean accept(int page, String text);
    }

    /**
     * Extracts the text of all pages in one pass, handing each page to the consumer as soon as it is read, so
     * only one page's text is held at a time. A page whose content cannot be read contributes no text.
     */
    static final class PageTexts extends PDFTextStripper {
        private final PageConsumer consumer;
        private boolean stopped;

        PageTexts(PageConsumer consumer) {
            this.consumer = consumer;
        }

        @Override
        public void processPage(PDPage page) throws IOException {
            if (stopped) {
                return;
            }
            try {
                super.processPage(page);
            } catch (IOException | RuntimeException e) {
                // The other pages still count.
                buffer().setLength(0);
            }
        }

        @Override
        protected void startPage(PDPage page) throws IOException {
            buffer().setLength(0);
            super.startPage(page);
        }

        @Override
        protected void endPage(PDPage page) throws IOException {
            super.endPage(page);
            String text = buffer().toString();
            buffer().setLength(0);
            if (!consumer.accept(getCurrentPageNo(), text)) {
                stopped = true;
            }
        }

        private StringBuffer buffer() {
            return ((StringWriter) output).getBuffer();
        }
    }

    /** Clamps a requested match limit into 1..{@value #MAX_MATCHES_LIMIT}. */
    public static int clampMaxMatches(long requested) {
        return (int) Math.max(1, Math.min(MAX_MATCHES_LIMIT, requested));
    }

    /**
     * Finds {@code query} in the document's text, page by page in document order. Runs of white space
     * (line breaks included) count as one space on both sides, so a phrase broken across lines is found.
     *
     * @return {query, matches: [{page, snippetBefore, matchText, snippetAfter}], truncated}
     */
    public static ObjectNode search(Path pdf, String query, boolean caseSensitive, int maxMatches)
            throws EngineException {
        int limit = clampMaxMatches(maxMatches);
        ObjectNode result = Json.object();
        result.put("query", query);
        ArrayNode matches = result.putArray("matches");
        result.put("truncated", false);
        String needle = WHITESPACE.matcher(query).replaceAll(" ").strip();
        if (needle.isEmpty()) {
            return result;
        }
        int flags = caseSensitive ? 0 : Pattern.CASE_INSENSITIVE | Pattern.UNICODE_CASE;
        Pattern pattern = Pattern.compile(Pattern.quote(needle), flags);
        try (PDDocument doc = PdfFiles.open(pdf, "searched")) {
            PageTexts pages = new PageTexts((page, raw) -> {
                String text = WHITESPACE.matcher(raw).replaceAll(" ");
                Matcher m = pattern.matcher(text);
                while (m.find()) {
                    if (matches.size() == limit) {
                        result.put("truncated", true);
                        return false;
                    }
                    ObjectNode match = matches.addObject();
                    match.put("page", page);
                    match.put("snippetBefore", text.substring(Math.max(0, m.start() - SNIPPET), m.start()).stripLeading());
                    match.put("matchText", m.group());
                    match.put("snippetAfter", text.substring(m.end(), Math.min(text.length(), m.end() + SNIPPET)).stripTrailing());
                }
                return true;
            });
            pages.writeText(doc, new StringWriter());
        } catch (IOException e) {
            throw new EngineException("Failed to read the PDF \"" + pdf + "\": " + e.getMessage(), e);
        }
        return result;
    }
}
