package app.ovra.engine.language;

import static org.junit.jupiter.api.Assertions.assertEquals;

import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

class LanguageGuessTest {
    private static final String PORTUGUESE = "O presente relatório descreve as atividades realizadas pela comissão durante o ano "
            + "de 2025, incluindo a análise dos resultados financeiros e as recomendações para o próximo exercício. A "
            + "comissão reuniu-se doze vezes e ouviu representantes de todas as regiões do país, que apresentaram as "
            + "suas preocupações sobre o orçamento e a execução dos projetos de infraestrutura.";
    private static final String ENGLISH = "The committee reviewed the annual results and made several recommendations for "
            + "the coming year, including changes to the budget. It met twelve times and heard from representatives of "
            + "every region of the country, who presented their concerns about the budget and the delivery of "
            + "infrastructure projects across the whole territory.";
    private static final String GERMAN = "Die Kommission hat im Jahr 2025 die Ergebnisse des Haushalts geprüft und mehrere "
            + "Empfehlungen für das kommende Jahr abgegeben. Sie trat zwölfmal zusammen und hörte Vertreter aller "
            + "Regionen des Landes an, die ihre Sorgen über den Haushalt und die Umsetzung der Infrastrukturprojekte "
            + "vortrugen.";
    private static final String SPANISH = "El presente informe describe las actividades realizadas por la comisión durante "
            + "el año 2025, incluido el análisis de los resultados financieros y las recomendaciones para el próximo "
            + "ejercicio. La comisión se reunió doce veces y escuchó a representantes de todas las regiones del país.";

    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', textBlock = """
            portuguese              | pt | true
            english                 | en | true
            german                  | de | true
            spanish                 | es | true
            portuguese, one line    | pt | false
            commands                | '' | false
            nothing                 | '' | false
            """)
    void guessesTheLanguageAndIsConfidentOnlyOnEnoughClearText(String name, String tag, boolean confident) {
        String text = switch (name) {
            case "portuguese" -> PORTUGUESE;
            case "english" -> ENGLISH;
            case "german" -> GERMAN;
            case "spanish" -> SPANISH;
            case "portuguese, one line" -> PORTUGUESE.substring(0, 90);
            case "commands" -> "apt-get install libapt-pkg-dev; dpkg -i package.deb; apt-cache policy; "
                    + "/etc/apt/sources.list deb http://deb.debian.org/debian bookworm main contrib non-free-firmware";
            default -> " 12 345 — 67 ";
        };
        LanguageGuess guess = LanguageGuess.of(text);
        assertEquals(confident, guess.confident(), guess.toString());
        if (!tag.isEmpty()) {
            assertEquals(tag, guess.tag(), guess.toString());
        } else if (name.equals("nothing")) {
            assertEquals(LanguageGuess.NONE, guess);
        }
    }

    @ParameterizedTest
    @CsvSource({"por, pt", "eng, en", "cmn, zh", "deu, de", "fil, fil", "NLD, nl"})
    void namesALanguageByItsShortestCode(String iso639_3, String tag) {
        assertEquals(tag, LanguageGuess.tagOf(iso639_3));
    }
}
